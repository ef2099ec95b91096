// The notifications ifm masters push to the driver's listener: HTTP POST
// requests whose JSON body comes in chunked transfer coding. The assembler
// takes the bytes of one connection as they arrive, in reads of any size,
// and hands out the messages they complete, in order; bytes of a following
// message that arrived with the end of one stay for the next.
#pragma once

#include <cstddef>
#include <deque>
#include <string>
#include <string_view>

namespace velmora::ifm {

// The largest chunk and the largest message a connection may deliver.
inline constexpr std::size_t kPushCap = 64 * 1024;

struct PushMessage {
    enum class Verdict {
        Body,        // the body of a well-formed request (possibly empty)
        NoRequest,   // no "POST " line, or one of the two required header lines missing
        BadChunk,    // chunk data longer than announced: `length`, `expected`
        BadSize,     // a chunk-size line that is not hexadecimal: `sizeLine`
    };
    Verdict verdict = Verdict::Body;
    std::string text;      // everything received for the message, lines before "POST " too
    std::string body;      // the chunk data joined
    std::size_t length = 0, expected = 0;
    std::string sizeLine;
};

class PushAssembler {
public:
    // Bytes received on the connection.
    void feed(std::string_view bytes);
    // The connection delivers no more (time-out or end of stream): a message
    // in progress is completed as it stands.
    void finish();

    bool ready() const { return !done_.empty(); }
    PushMessage take();

    // A line ";" before any request line: a peer's stop line.
    bool stopLine() const { return stop_; }
    // A chunk or message above kPushCap: the connection must be closed.
    bool overflow() const { return overflow_; }
    // Bytes of a message not yet complete are held.
    bool pending() const { return !buf_.empty() || started_; }
    // How many bytes to ask for in the next read.
    std::size_t want() const;

private:
    enum class State { Request, Headers, Size, Data, DataEnd, Trailer, Skip };

    void run();
    bool line(std::string& out);  // the next CR LF line of buf_, consumed
    void complete();
    void reset_message();

    std::string buf_;       // received, not yet parsed
    std::size_t scan_ = 0;  // position in buf_ up to which no CR LF was found
    State state_ = State::Request;
    PushMessage cur_;
    bool started_ = false;
    bool typeOk_ = false, chunkedOk_ = false;
    std::size_t need_ = 0;  // chunk bytes still to come
    std::deque<PushMessage> done_;
    bool stop_ = false, overflow_ = false;
};

}  // namespace velmora::ifm
