// The viewer's loader: a newer request supersedes the older ones, and only
// the newest request's result is handed over.
#include "UiTestSupport.h"

#include "ui/PictureLoader.h"

#include <QElapsedTimer>
#include <QTest>

#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

namespace {

// Loads a 1 x 1 picture for any name but "bad"; holds the first load until released.
class GatedLoaders : public base::AppLoaders {
public:
    GfxFont* GfxLoadFont(const char*, const char*) const noexcept override { return nullptr; }
    GfxBitmap* LoadRawImage(const char*) const noexcept override { return nullptr; }
    GfxBitmap* LoadPicture(const char* fileName, char* reason, std::size_t reasonSize) const noexcept override
    {
        std::unique_lock lock(m_mutex);
        m_loaded.push_back(fileName);
        m_wake.wait(lock, [this] { return m_bOpen; });
        if (std::strcmp(fileName, "bad") == 0) {
            std::snprintf(reason, reasonSize, "%s", "not a picture");
            return nullptr;
        }
        ++m_nReturned;
        return GfxCreateBitmap(1, 1, 0);
    }
    bool ConvertPicture(const char*, const char*, char*, std::size_t) const noexcept override { return false; }
    int Returned() const
    {
        std::lock_guard lock(m_mutex);
        return m_nReturned;
    }

    void Open()
    {
        std::lock_guard lock(m_mutex);
        m_bOpen = true;
        m_wake.notify_all();
    }
    std::vector<std::string> Loaded() const
    {
        std::lock_guard lock(m_mutex);
        return m_loaded;
    }

private:
    mutable std::mutex m_mutex;
    mutable std::condition_variable m_wake;
    mutable std::vector<std::string> m_loaded;
    bool m_bOpen = false;
    mutable int m_nReturned = 0;
};

} // namespace

class PictureLoaderTest : public QObject {
    Q_OBJECT

private slots:
    void newerRequestsSupersedeOlderOnes()
    {
        GatedLoaders loaders;
        std::atomic<int> ready{0};
        ui::PictureLoader loader(loaders, [&ready] { ++ready; });
        loader.request("first", nullptr);
        QTRY_COMPARE(loaders.Loaded().size(), std::size_t(1)); // the first load is under way, held
        loader.request("second", nullptr);
        const std::uint64_t newest = loader.request("bad", nullptr);
        loaders.Open();

        // "first" finishes unseen, "second" never starts, "bad" is handed over.
        QTRY_COMPARE(ready.load(), 1);
        std::optional<ui::PictureLoader::Result> result = loader.takeResult();
        QVERIFY(result);
        QCOMPARE(result->id, newest);
        QCOMPARE(result->path, std::string("bad"));
        QVERIFY(!result->bitmap);
        QCOMPARE(result->error, std::string("not a picture"));
        QCOMPARE(loaders.Loaded(), (std::vector<std::string>{"first", "bad"}));
        QVERIFY(!loader.takeResult());

        // With a character set, the picture comes with its font.
        const std::string set = "A";
        loader.request("font", &set);
        QTRY_COMPARE(ready.load(), 2);
        result = loader.takeResult();
        QVERIFY(result && result->bitmap && result->font);
    }

    // A result not taken is freed with the loader (the leak checker watches).
    void untakenResultGoesWithTheLoader()
    {
        GatedLoaders loaders;
        loaders.Open();
        std::atomic<int> ready{0};
        {
            ui::PictureLoader loader(loaders, [&ready] { ++ready; });
            loader.request("one", nullptr);
            QTRY_COMPARE(ready.load(), 1);
            loader.request("two", nullptr); // frees the untaken result of "one"
        }
        QVERIFY(ready.load() <= 2);
    }

    // Closing never waits for a decode that does not end (a read that hangs,
    // a huge picture): the loader goes within a second, and the decode, once
    // it ends, is dropped on its own thread without a call back.
    void closingDoesNotWaitForAStuckDecode()
    {
        static GatedLoaders loaders; // outlives the decode's thread
        std::atomic<int> ready{0};
        QElapsedTimer clock;
        {
            ui::PictureLoader loader(loaders, [&ready] { ++ready; });
            loader.request("stuck", nullptr);
            QTRY_COMPARE(loaders.Loaded().size(), std::size_t(1));
            clock.start();
        }
        QVERIFY2(clock.elapsed() < 1000, qPrintable(QStringLiteral("closing took %1 ms").arg(clock.elapsed())));
        loaders.Open();
        QTRY_COMPARE(loaders.Returned(), 1);
        QTest::qWait(100); // the thread frees the picture and ends
        QCOMPARE(ready.load(), 0);
    }
};

UI_TEST(PictureLoaderTest)
#include "PictureLoaderTest.moc"
