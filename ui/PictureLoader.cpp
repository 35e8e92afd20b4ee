#include "PictureLoader.h"

#include <chrono>
#include <system_error>

namespace ui {

namespace {

// Reasons are one line; a longer one is cut.
constexpr std::size_t kReasonSize = 512;

} // namespace

PictureLoader::PictureLoader(const base::AppLoaders& app, std::function<void()> resultReady)
    : m_app(app), m_resultReady(std::move(resultReady))
{
    try {
        m_thread = std::thread([this] { Run(); });
    } catch (const std::system_error& failure) {
        m_startFailure = std::string("cannot start a thread to decode on: ") + failure.what();
    }
}

PictureLoader::~PictureLoader()
{
    {
        std::lock_guard lock(m_mutex);
        m_bStop = true;
    }
    m_wake.notify_all();
    if (m_thread.joinable())
        m_thread.join();
}

std::uint64_t PictureLoader::Request(const std::string& path, const std::string* characterSet)
{
    std::optional<Result> superseded; // freed after the lock is let go
    std::uint64_t id;
    bool failed;
    {
        std::lock_guard lock(m_mutex);
        id = ++m_latest;
        superseded = std::move(m_ready);
        m_ready.reset();
        failed = !m_startFailure.empty();
        if (failed) {
            Result result;
            result.id = id;
            result.path = path;
            result.error = m_startFailure;
            m_ready = std::move(result);
        } else {
            m_pending = Job{id, path, characterSet != nullptr, characterSet ? *characterSet : std::string()};
        }
    }
    if (failed)
        m_resultReady();
    else
        m_wake.notify_all();
    return id;
}

std::optional<PictureLoader::Result> PictureLoader::TakeResult()
{
    std::optional<Result> result;
    {
        std::lock_guard lock(m_mutex);
        result = std::move(m_ready);
        m_ready.reset();
    }
    // The slot is free: a waiting request may start.
    m_wake.notify_all();
    return result;
}

void PictureLoader::Run()
{
    for (;;) {
        Job job;
        {
            std::unique_lock lock(m_mutex);
            m_wake.wait(lock, [this] { return m_bStop || (m_pending && !m_ready); });
            if (m_bStop)
                return;
            job = std::move(*m_pending);
            m_pending.reset();
        }
        Result result = Load(job);
        bool deliver = false;
        {
            std::lock_guard lock(m_mutex);
            // A newer request came meanwhile: this result goes unseen.
            if (!m_bStop && job.id == m_latest) {
                m_ready = std::move(result);
                deliver = true;
            }
        }
        if (deliver)
            m_resultReady();
    }
}

PictureLoader::Result PictureLoader::Load(const Job& job) const
{
    const auto start = std::chrono::steady_clock::now();
    Result result;
    result.id = job.id;
    result.path = job.path;
    char reason[kReasonSize];
    result.bitmap.reset(m_app.LoadPicture(job.path.c_str(), reason, sizeof reason));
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
