#include "protocol/wire.h"

#include "errors.h"
#include "protocol/json_reader.h"
#include "text/utf8.h"

namespace ostrelle {

Message read_message(LineReader& reader) {
    const std::string line = reader.read_line(MAX_LINE + 1);
    if (line.empty())
        throw EndOfStream("Connection closed");
    if (line.size() > MAX_LINE || line.back() != '\n')
        throw ValueError("Invalid or oversized message");
    if (!is_valid_utf8(line))
        throw ValueError("Message is not valid UTF-8");
    Message message = parse_json(line);
    if (!message.is_object())
        throw ValueError("Unsupported message");
    const auto version = message.find("v");
    if (version == message.end() || !version->is_number() || *version != 1)
        throw ValueError("Unsupported message");
    return message;
}

void send_message(ByteStream& writer, const std::vector<std::pair<std::string, Message>>& fields) {
    Message message = Message::object();
    message["v"] = 1;
    for (const auto& [name, value] : fields)
        message[name] = value;
    // A text echoed from the peer may hold a lone surrogate (WTF-8); replacing it keeps dump() from throwing.
    std::string line = message.dump(-1, ' ', false, Message::error_handler_t::replace);
    line += '\n';
    if (line.size() > MAX_LINE)
        throw ValueError("Oversized reply");
    writer.send_all(line);
    writer.flush();
}

} // namespace ostrelle
