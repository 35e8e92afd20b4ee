#include "PictureLoader.h"

#include <atomic>
#include <chrono>
#include <system_error>

namespace ui {

namespace {

// Reasons are one line; a longer one is cut.
constexpr std::size_t kReasonSize = 512;

std::atomic<int> g_abandonedDecodes{0};

} // namespace

PictureLoader::PictureLoader(const base::AppLoaders& app, std::function<void()> resultReady)
    : m_shared(std::make_shared<Shared>())
{
    m_shared->resultReady = std::move(resultReady);
    try {
        m_thread = std::thread([&app, shared = m_shared] { run(app, shared); });
    } catch (const std::system_error& failure) {
        m_startFailure = std::string("cannot start a thread to decode on: ") + failure.what();
    }
}

PictureLoader::~PictureLoader()
{
    std::optional<Result> untaken; // freed after the lock is let go
    bool finished;
    {
        std::unique_lock lock(m_shared->mutex);
        m_shared->stop = true;
        m_shared->resultReady = nullptr;
        m_shared->pending.reset();
        untaken = std::move(m_shared->ready);
        m_shared->ready.reset();
        m_shared->wake.notify_all();
        // A decode has no way to be interrupted; the window does not wait
        // for a slow one (or one stuck in a read).
        finished = m_shared->wake.wait_for(lock, kCloseWait, [this] { return m_shared->finished; });
        if (!finished && m_thread.joinable()) {
            m_shared->abandoned = true;
            ++g_abandonedDecodes;
        }
    }
    if (!m_thread.joinable())
        return;
    if (finished)
        m_thread.join();
    else
        m_thread.detach();
}

std::uint64_t PictureLoader::request(const std::string& path, const std::string* characterSet)
{
    std::optional<Result> superseded; // freed after the lock is let go
    std::uint64_t id;
    std::lock_guard lock(m_shared->mutex);
    id = ++m_shared->latest;
    superseded = std::move(m_shared->ready);
    m_shared->ready.reset();
    if (!m_startFailure.empty()) {
        Result result;
        result.id = id;
        result.path = path;
        result.error = m_startFailure;
        m_shared->ready = std::move(result);
        if (m_shared->resultReady)
            m_shared->resultReady();
    } else {
        m_shared->pending = Job{id, path, characterSet != nullptr, characterSet ? *characterSet : std::string()};
        m_shared->wake.notify_all();
    }
    return id;
}

std::optional<PictureLoader::Result> PictureLoader::takeResult()
{
    std::optional<Result> result;
    {
        std::lock_guard lock(m_shared->mutex);
        result = std::move(m_shared->ready);
        m_shared->ready.reset();
    }
    // The slot is free: a waiting request may start.
    m_shared->wake.notify_all();
    return result;
}

void PictureLoader::run(const base::AppLoaders& app, const std::shared_ptr<Shared>& shared)
{
    for (;;) {
        Job job;
        {
            std::unique_lock lock(shared->mutex);
            shared->wake.wait(lock, [&shared] { return shared->stop || (shared->pending && !shared->ready); });
            if (shared->stop)
                break;
            job = std::move(*shared->pending);
            shared->pending.reset();
        }
        Result result = load(app, job);
        std::lock_guard lock(shared->mutex);
        // A newer request came meanwhile, or the loader went: this result
        // goes unseen (and is freed here, on this thread). The call is made
        // under the lock, so that it cannot come after the destructor.
        if (!shared->stop && job.id == shared->latest) {
            shared->ready = std::move(result);
            if (shared->resultReady)
                shared->resultReady();
        }
    }
    std::lock_guard lock(shared->mutex);
    shared->finished = true;
    if (shared->abandoned)
        --g_abandonedDecodes;
    shared->wake.notify_all();
}

int PictureLoader::abandonedDecodes()
{
    return g_abandonedDecodes.load();
}

PictureLoader::Result PictureLoader::load(const base::AppLoaders& app, const Job& job)
{
    const auto start = std::chrono::steady_clock::now();
    Result result;
    result.id = job.id;
    result.path = job.path;
    char reason[kReasonSize];
    result.bitmap.reset(app.LoadPicture(job.path.c_str(), reason, sizeof reason));
    if (!result.bitmap) {
        result.error = reason[0] ? reason : "cannot be read";
    } else if (job.font) {
        result.font.reset(GfxCreateFont(result.bitmap.get(), job.characterSet.c_str()));
        if (!result.font)
            result.error = "no memory for the font";
    }
    result.loadMilliseconds =
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    return result;
}

} // namespace ui
