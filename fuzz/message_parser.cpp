// The byte stream of one connection of the message socket, fed in pieces of
// the sizes a socket may hand them over, as the server does: messages are
// taken while complete, an invalid stream ends the connection. Every message
// taken must come back the same through its own encoding.
//
// Input: byte 0 sets the piece size (1-256); the rest is the stream.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "fuzz_support.h"
#include "platform/message_socket.h"

namespace {

using namespace m640::platform;

void CheckRoundTrip(const Message& m) {
    MessageParser again;
    const std::string encoded = EncodeMessage(m);
    again.Feed(encoded.data(), encoded.size());
    Message back;
    if (again.Next(back) != MessageParser::State::Complete || back.name != m.name ||
        back.wParam != m.wParam || back.lParam != m.lParam || back.data != m.data) {
        std::abort();  // a message the program itself would send differently
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    m640::fuzz::SilenceLogs();
    if (size == 0) {
        return 0;
    }
    const size_t piece = static_cast<size_t>(data[0]) + 1;
    const char* stream = reinterpret_cast<const char*>(data + 1);
    const size_t length = size - 1;
    MessageParser parser;
    for (size_t at = 0; at < length; at += piece) {
        parser.Feed(stream + at, std::min(piece, length - at));
        Message m;
        MessageParser::State state;
        while ((state = parser.Next(m)) == MessageParser::State::Complete) {
            (void)RegisteredMessageName(m.name);
            CheckRoundTrip(m);
        }
        if (state == MessageParser::State::Invalid) {
            break;
        }
    }
    return 0;
}
