// Decodes the viewer's pictures on a thread of its own, so that the window
// never waits for a big one, not even when it closes. One request is worked on at a time and a newer
// one supersedes the older: only the newest result is handed over, and no
// decode starts while a result waits to be taken, so the viewer holds at
// most two pictures (the one shown and the one being decoded).
#pragma once

#include "base/ModuleEntryPoints.h"
#include "gfx/GfxBitmap.h"
#include "gfx/GfxFont.h"
#include "gfx/GfxOwned.h"

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

namespace ui {

class PictureLoader {
public:
    struct Result {
        std::uint64_t id = 0;
        std::string path;
        GfxBitmapPtr bitmap; // null when the file cannot be read
        GfxFontPtr font;     // cut when the request asked for one and the picture was read
        std::string error;      // one line, when bitmap is null
        double loadMilliseconds = 0;
    };

    // app's LoadPicture reads the files; app must live as long as the
    // process (a decode may outlast the loader). resultReady is called on the
    // loader's thread whenever a result waits to be taken; it must only
    // arrange for takeResult to be called (on any thread), and is never
    // called once the destructor has begun.
    PictureLoader(const base::AppLoaders& app, std::function<void()> resultReady);
    // Returns within kCloseWait whatever the decode under way does: a decode
    // that takes longer finishes on its own thread, and its result is freed
    // there, unseen.
    ~PictureLoader();
    PictureLoader(const PictureLoader&) = delete;
    PictureLoader& operator=(const PictureLoader&) = delete;

    static constexpr std::chrono::milliseconds kCloseWait{100};

    // How many loaders' threads are still decoding after their loader went.
    // The process must not run its exit handlers under such a thread: the
    // window mode ends the process without them while any is left.
    static int abandonedDecodes();

    // Asks for path, and a font cut from it for characterSet when given;
    // supersedes every earlier request. Returns the request's id.
    std::uint64_t request(const std::string& path, const std::string* characterSet);
    // The newest request's result once it is there.
    std::optional<Result> takeResult();

private:
    struct Job {
        std::uint64_t id;
        std::string path;
        bool font;
        std::string characterSet;
    };

    // What the thread shares with the loader; the thread keeps it alive when
    // it outlasts the loader.
    struct Shared {
        std::mutex mutex;
        std::condition_variable wake;
        std::function<void()> resultReady; // emptied when the loader goes
        std::optional<Job> pending;        // the newest request, not yet started
        std::optional<Result> ready;       // the newest request's result, not yet taken
        std::uint64_t latest = 0;          // the newest request's id
        bool stop = false;
        bool finished = false;             // the thread has left run()
        bool abandoned = false;            // counted in abandonedDecodes
    };

    static void run(const base::AppLoaders& app, const std::shared_ptr<Shared>& shared);
    static Result load(const base::AppLoaders& app, const Job& job);

    std::shared_ptr<Shared> m_shared;
    std::string m_startFailure; // why the thread could not be started; empty while it runs
    std::thread m_thread;
};

} // namespace ui
