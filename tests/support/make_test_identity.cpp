// Makes the receiver identity that the tests copy into their state directories, once, while the tests are built:
// an RSA key in every test program took about a minute of each pass.
#include "receiver/identity.h"

#include <exception>
#include <iostream>

int main(int argc, char** argv) {
    if (argc != 2) {
        std::cerr << "usage: make_test_identity DIRECTORY\n";
        return 2;
    }
    try {
        ostrelle::ensure_identity(argv[1]);
    } catch (const std::exception& error) {
        std::cerr << "make_test_identity: " << error.what() << "\n";
        return 1;
    }
    return 0;
}
