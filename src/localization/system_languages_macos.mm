#include "localization/languages.h"

#import <Foundation/Foundation.h>

namespace ostrelle {

std::vector<std::string> system_languages() {
    std::vector<std::string> languages;
    @autoreleasepool {
        // Identifiers such as en-US or zh-Hans-CN, passed on unchanged; a missing list counts as empty.
        NSArray<NSString*>* preferred = [NSLocale preferredLanguages];
        for (NSString* identifier in preferred) {
            if (const char* text = [identifier UTF8String]; text != nullptr)
                languages.emplace_back(text);
        }
    }
    return languages;
}

} // namespace ostrelle
