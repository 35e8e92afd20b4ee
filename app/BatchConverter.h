// Runs the conversions of a batch on several threads while their results are
// taken, one by one, on the calling thread in the batch's order.
#pragma once

#include <cstddef>
#include <functional>
#include <optional>

class BatchConverter {
public:
    // What a conversion needs from the thread it runs on.
    enum class Thread { Worker, Caller };

    // One file's conversion. On a worker it may answer "not here" (false)
    // for a file that must be converted on the calling thread; it is then
    // called again there, at the file's turn. Must not throw.
    using Convert = std::function<bool(std::size_t index, Thread thread)>;
    // Takes the result of file index; called on the calling thread, in
    // index order, each index once, after its conversion has returned.
    using Take = std::function<void(std::size_t index)>;
    // The earlier file whose result must have been taken before file index
    // starts converting (it reads what that one writes), or nothing.
    using MustFollow = std::function<std::optional<std::size_t>(std::size_t index)>;

    // jobs: files converted at once (1: all on the calling thread, in order).
    explicit BatchConverter(unsigned jobs) : m_jobs(jobs < 1 ? 1 : jobs) {}

    // Converts files 0 .. count-1. At most jobs + 1 files are converted and
    // not yet taken at any time, so that memory stays bounded however long
    // the batch.
    void Run(std::size_t count, const Convert& convert, const Take& take, const MustFollow& mustFollow = {}) const;

    // The most files of a batch of count that are converted and not yet
    // taken at one time: results can be kept in a ring of this many,
    // at index % MaxPending(count).
    std::size_t MaxPending(std::size_t count) const;

    // The threads file index (of count) may use for its one picture: its own,
    // and the jobs that no file after it will take once it starts (all of
    // them for a batch of one file, more for each of the last files). 1 when
    // the batch runs one file at a time.
    unsigned ThreadsForFile(std::size_t index, std::size_t count) const;

    // As many as the cores the process may run on, at least 1.
    static unsigned DefaultJobs();

private:
    unsigned m_jobs;
};
