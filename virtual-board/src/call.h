// What every entry point does around its own body: optional latency, the
// lock, bringing the simulation up to now, the call count, injected faults,
// the connection check and the trace line
//   <ms> <name>(<args>) = <result>[ -> <outputs>]
#ifndef VB_CALL_H
#define VB_CALL_H

#include "context.h"

#include <algorithm>
#include <atomic>
#include <charconv>
#include <thread>

namespace vb {

extern std::atomic<int64_t> g_callLatencyUs;
// Entry points whose calls never return, as over a link that stalled for
// good; read before the board's lock is taken, so that nothing else waits.
extern std::atomic<bool> g_hangs[kEntryCount];

// Bytes the host sends, shown as <hex>. At most `limit` bytes are read, so
// a wrong count never makes the trace read past what the body would accept.
struct Bytes {
    const uint8_t* data;
    int64_t count;
    int64_t limit;
};

enum class Needs { Library, Board };

class Call {
public:
    template <class... Args>
    explicit Call(Ep ep, const Args&... args) : ep_(ep), ctx_(board())
    {
        const int64_t latency = g_callLatencyUs.load(std::memory_order_relaxed);
        if (latency > 0)
            std::this_thread::sleep_for(std::chrono::microseconds(latency));
        while (g_hangs[static_cast<int>(ep)].load(std::memory_order_relaxed))
            std::this_thread::sleep_for(std::chrono::seconds(1));
        lock_ = std::unique_lock<std::mutex>(ctx_.mutex);
        ctx_.sync();
        ctx_.flushStoreIfDue();
        ++ctx_.calls[static_cast<int>(ep)];
        tracing_ = ctx_.tracing();
        if (!tracing_)
            return;
        number(static_cast<int64_t>(ctx_.simMs));
        line_ += ' ';
        line_ += kEntryNames[static_cast<int>(ep)];
        line_ += '(';
        [[maybe_unused]] bool first = true;
        ((separator(first), arg(args)), ...);
        line_ += ')';
    }

    Call(const Call&) = delete;
    Call& operator=(const Call&) = delete;

    Context& ctx() { return ctx_; }

    // True when the body may run: the entry point is not made to fail and,
    // for a board operation, the board is connected.
    bool gate(Needs needs)
    {
        if (ctx_.fail[static_cast<int>(ep_)]) {
            failed_ = true;
            return false;
        }
        return needs == Needs::Library || ctx_.connected;
    }

    // What the body wrote through its pointers, for the trace.
    void out(int32_t value)
    {
        if (!tracing_)
            return;
        outSeparator();
        number(value, outs_);
    }
    void outBytes(const uint8_t* data, int64_t count)
    {
        if (!tracing_)
            return;
        outSeparator();
        hex(data, count, outs_);
    }

    // Writes one value through the caller's pointer, traces it and succeeds.
    orba_i32 answer(orba_i32* to, orba_i32 value)
    {
        *to = value;
        out(value);
        return finish(1);
    }

    orba_i32 finish(orba_i32 result)
    {
        if (failed_)
            result = 0;
        if (tracing_) {
            line_ += " = ";
            number(result);
            if (!outs_.empty()) {
                line_ += " -> ";
                line_ += outs_;
            }
            ctx_.emitTrace(line_);
        }
        return result;
    }

private:
    void separator(bool& first)
    {
        if (!first)
            line_ += ", ";
        first = false;
    }
    void outSeparator()
    {
        if (!outs_.empty())
            outs_ += ' ';
    }
    void number(int64_t v) { number(v, line_); }
    static void number(int64_t v, std::string& to)
    {
        char text[24];
        const auto r = std::to_chars(text, text + sizeof text, v);
        to.append(text, r.ptr);
    }
    static void hex(const uint8_t* data, int64_t count, std::string& to)
    {
        static const char digits[] = "0123456789abcdef";
        to += '<';
        for (int64_t i = 0; i < count; ++i) {
            to += digits[data[i] >> 4];
            to += digits[data[i] & 15];
        }
        to += '>';
    }

    void arg(int32_t v) { number(v); }
    void arg(int32_t* p) { line_ += p != nullptr ? "&" : "null"; }
    void arg(uint8_t* p) { line_ += p != nullptr ? "&" : "null"; }
    void arg(const char* text)
    {
        if (text == nullptr) {
            line_ += "null";
            return;
        }
        line_ += '"';
        for (const char* c = text; *c != '\0'; ++c) {
            const unsigned char ch = static_cast<unsigned char>(*c);
            if (ch == '"' || ch == '\\') {
                line_ += '\\';
                line_ += *c;
            } else if (ch < 0x20) {
                static const char digits[] = "0123456789abcdef";
                line_ += "\\x";
                line_ += digits[ch >> 4];
                line_ += digits[ch & 15];
            } else {
                line_ += *c;
            }
        }
        line_ += '"';
    }
    void arg(const Bytes& b)
    {
        if (b.data == nullptr) {
            line_ += "null";
            return;
        }
        const int64_t shown = std::clamp<int64_t>(b.count, 0, b.limit);
        hex(b.data, shown, line_);
        if (b.count > b.limit)
            line_.insert(line_.size() - 1, "...");
    }

    Ep ep_;
    Context& ctx_;
    std::unique_lock<std::mutex> lock_;
    bool tracing_ = false;
    bool failed_ = false;
    std::string line_;
    std::string outs_;
};

} // namespace vb

#endif
