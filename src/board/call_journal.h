#pragma once
// The journal of driver calls: every call made through driverCall() lands in
// a ring of the last calls (always on), kept as compact binary records and
// turned into text only when shown or saved, in the virtual board's trace
// format:
//   <ms> <name>(<args>) = <result>[ -> <outputs>]
// so that a journal and a trace of the same run compare line by line.
// Driver calls are made on the GUI thread only; the journal has no lock.

#include "entry_shape.h"
#include "journal_file.h"

#include <QString>

#include <cstdint>
#include <string>

namespace board {

struct JournalSlot;

class CallJournal {
public:
    static constexpr size_t kDefaultCapacity = 100000;

    explicit CallJournal(size_t capacity = kDefaultCapacity);
    ~CallJournal();
    CallJournal(const CallJournal&) = delete;
    CallJournal& operator=(const CallJournal&) = delete;

    // Recording one call: begin() before it reaches the library (the
    // arguments, and the bytes of a buffer the library may overwrite),
    // finish() after it (the result and what it wrote back). A call begun
    // while another one is still running (a library dialog's own event loop)
    // keeps its place after it, as in the library's trace.
    uint64_t begin(Entry entry, const CallArg* args, uint32_t ms);
    void finish(uint64_t call, int32_t result, const CallArg* args);

    // The calls held, as numbers in [first(), end()).
    uint64_t first() const;
    uint64_t end() const { return next_; }
    // The calls finished with the result 0 since the journal was made.
    uint64_t failedCalls() const { return failed_; }
    size_t capacity() const;
    Entry entryOf(uint64_t call) const;
    // False for a call still running (its result is not known yet).
    bool isFinished(uint64_t call) const;
    int32_t resultOf(uint64_t call) const;
    // The call as a trace line, without the line end.
    std::string line(uint64_t call) const;

    // Forgets the calls held (a file being written goes on).
    void clear();

    // Appends every call to the file as it happens, one flushed line each,
    // starting with the calls already held. Returns an empty text, or why
    // the file cannot be written.
    QString openFile(const QString& path);
    // Also reports, in fileError(), a failure to write the file's last lines.
    void closeFile();
    // Empty while every line reached the file; else why the file was given
    // up (it takes no more lines after its first failed write).
    const QString& fileError() const { return file_.error(); }
    // Writes the calls held to a new file; returns an empty text or why not.
    QString save(const QString& path) const;

private:
    size_t slotIndex(uint64_t call) const;
    JournalSlot& slot(uint64_t call);
    const JournalSlot& slot(uint64_t call) const;
    bool holds(uint64_t call) const;
    void writeFinishedToFile();

    size_t ringBytes() const;

    JournalSlot* slots_ = nullptr;
    size_t capacity_ = 0;
    uint64_t next_ = 0;
    uint64_t failed_ = 0;
    size_t nextSlot_ = 0; // the slot of call next_
    uint64_t cleared_ = 0;
    JournalFile file_;
    uint64_t nextToFile_ = 0;
};

// The program's journal, fed by driverCall().
CallJournal& journal();

// Milliseconds since the program started.
uint32_t journalClockMs();

// The entry of the table slot at `pointerAddress` (the address of one of the
// program's entry-point pointers), or Entry::Count for any other address.
Entry entryOfPointer(const void* pointerAddress);

// What driverCall() does around a call; kNotJournalled for a pointer that
// is not one of the table's.
inline constexpr uint64_t kNotJournalled = ~uint64_t{0};
uint64_t journalBegin(const void* pointerAddress, const CallArg* args);
void journalFinish(uint64_t call, int32_t result, const CallArg* args);

} // namespace board
