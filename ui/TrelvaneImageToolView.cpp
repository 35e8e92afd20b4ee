#include "TrelvaneImageToolView.h"

#include "FileDialogs.h"
#include "TrelvaneImageToolDoc.h"
#include "ViewerView.h"
#include "WindowApp.h"

#include "gfx/GfxScreen.h"
#include "preview/PreviewAssets.h"

#include <QAction>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QImage>
#include <QMessageBox>
#include <QPainter>
#include <QPrintDialog>
#include <QPrintPreviewDialog>
#include <QPrintPreviewWidget>
#include <QPrinter>
#include <QTimer>

#include <cmath>

namespace {

// The print preview dialog's button for a remembered page layout; null for
// none remembered (or one this program does not know).
const char* previewLayoutButton(int previewPages)
{
    switch (previewPages) {
    case CTrelvaneImageToolWindowApp::kPreviewOnePage:
        return "singleModeAction";
    case CTrelvaneImageToolWindowApp::kPreviewTwoPages:
        return "facingModeAction";
    case CTrelvaneImageToolWindowApp::kPreviewAllPages:
        return "overviewModeAction";
    default:
        return nullptr;
    }
}

int previewPagesOf(QPrintPreviewWidget::ViewMode mode)
{
    switch (mode) {
    case QPrintPreviewWidget::FacingPagesView:
        return CTrelvaneImageToolWindowApp::kPreviewTwoPages;
    case QPrintPreviewWidget::AllPagesView:
        return CTrelvaneImageToolWindowApp::kPreviewAllPages;
    case QPrintPreviewWidget::SinglePageView:
        break;
    }
    return CTrelvaneImageToolWindowApp::kPreviewOnePage;
}

} // namespace

CTrelvaneImageToolView::CTrelvaneImageToolView(CTrelvaneImageToolWindowApp& app, CTrelvaneImageToolDoc& document,
                                               QWidget* parent)
    : QFrame(parent), m_app(app), m_document(document)
{
    // The client edge of a document window: a two-pixel sunken panel.
    setFrameStyle(QFrame::WinPanel | QFrame::Sunken);
    // Erased to the window colour; whatever is shown is drawn over that.
    setBackgroundRole(QPalette::Window);
    setAutoFillBackground(true);
}

QSize CTrelvaneImageToolView::sizeHint() const
{
    // The screen is shown one device pixel per pixel: on a scaled desktop it
    // takes fewer logical pixels (rounded up, so that none is cut).
    const qreal ratio = devicePixelRatioF();
    return QSize(int(std::ceil(kGfxScreenWidth / ratio)) + 2 * frameWidth(),
                 int(std::ceil(kGfxScreenHeight / ratio)) + 2 * frameWidth());
}

CTrelvaneImageToolView::~CTrelvaneImageToolView()
{
    OnDestroy();
}

bool CTrelvaneImageToolView::OnCreate()
{
    m_bCreated = true;
    if (const ui::ViewerSettings* viewer = m_app.Viewer()) {
        // The viewer has the screen to itself: no preview draws on it.
        m_pViewer = new ui::ViewerView(m_app.GetApp(), *viewer, this);
        auto* layout = new QHBoxLayout(this);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->addWidget(m_pViewer);
        setFocusProxy(m_pViewer);
        return true;
    }
    // The screen and the preview's variables are one per process: while
    // another view shows the preview, this one stays empty.
    if (g_pGfxPresentationWnd)
        return true;
    g_pGfxPresentationWnd = &m_frameStore;
    m_pPreviewThread = std::make_unique<PreviewThread>();
    // Missing assets are simply not drawn; the frame tells which they were. A
    // thread that cannot start means no preview.
    PreviewAssets assets = LoadPreviewAssets(m_app.GetApp());
    m_assetFolder = QDir::currentPath();
    if (!assets.font && !assets.backdrop && !assets.movingPicture) {
        // None here: the ones installed with the program, in
        // <prefix>/share/TrelvaneImageTool/preview beside <prefix>/bin.
        const QString installed = QDir(QCoreApplication::applicationDirPath())
                                      .absoluteFilePath(QStringLiteral("../share/TrelvaneImageTool/preview"));
        if (QFileInfo(installed).isDir()) {
            assets = LoadPreviewAssets(m_app.GetApp(), QFile::encodeName(installed).toStdString());
            // With none there either, the note names the folder the user is in.
            if (assets.font || assets.backdrop || assets.movingPicture)
                m_assetFolder = QDir::cleanPath(installed);
        }
    }
    m_missingAssets.clear();
    if (!assets.font)
        m_missingAssets << QString::fromLatin1(kPreviewFontFile);
    if (!assets.backdrop)
        m_missingAssets << QString::fromLatin1(kPreviewBackdropFile);
    if (!assets.movingPicture)
        m_missingAssets << QString::fromLatin1(kPreviewMovingPictureFile);
    m_pPreviewThread->Start(std::move(assets));
    return true;
}

void CTrelvaneImageToolView::OnDestroy()
{
    if (!m_bCreated)
        return;
    m_bCreated = false;
    // The worker finishes its frame and frees its assets; after this nothing
    // calls into the frame store.
    if (!m_pPreviewThread)
        return;
    m_pPreviewThread->Stop();
    m_pPreviewThread.reset();
    if (g_pGfxPresentationWnd == &m_frameStore)
        g_pGfxPresentationWnd = nullptr;
}

void CTrelvaneImageToolView::OnDraw(QPainter& painter)
{
    // On screen the viewer draws itself; on paper the view draws the
    // viewer's screen that the print job took, as large as the page allows
    // with its proportions kept. The preview prints blank.
    if (m_printScreen.isNull() || painter.device()->devType() != QInternal::Printer)
        return;
    const QRect page = painter.viewport();
    const QSize size = m_printScreen.size().scaled(page.size(), Qt::KeepAspectRatio);
    painter.drawImage(QRect(page.topLeft(), size), m_printScreen);
}

void CTrelvaneImageToolView::paintEvent(QPaintEvent*)
{
    // The background is already the window colour (auto-filled).
    QPainter painter(this);
    drawFrame(&painter);
    // Everything else lies inside the edge, from its top-left corner.
    painter.setClipRect(contentsRect());
    painter.translate(contentsRect().topLeft());
    // The buffer stays as it is until the next LatestFrame(), which only this
    // thread calls.
    const PreviewFrameStore::Frame frame = m_frameStore.LatestFrame();
    if (frame.pixels) {
        const QImage image(reinterpret_cast<const uchar*>(frame.pixels), frame.width, frame.height,
                           qsizetype(frame.width) * 4, QImage::Format_RGB32);
        // One frame pixel on one device pixel, from a whole device pixel,
        // whatever the scale factor.
        painter.save();
        const qreal ratio = devicePixelRatioF();
        painter.scale(1 / ratio, 1 / ratio);
        const QPointF origin = painter.deviceTransform().map(QPointF(0, 0));
        painter.translate(std::round(origin.x()) - origin.x(), std::round(origin.y()) - origin.y());
        painter.drawImage(frame.x, frame.y, image);
        painter.restore();
    }
    OnDraw(painter);
}

bool CTrelvaneImageToolView::OnPreparePrinting(QPrinter& printer)
{
    QPrintDialog dialog(&printer, this);
    // The document has one page.
    dialog.setMinMax(1, 1);
    return dialog.exec() == QDialog::Accepted;
}

void CTrelvaneImageToolView::OnBeginPrinting(QPainter& painter, QPrinter&)
{
    if (!m_pViewer)
        return;
    m_printScreen = m_pViewer->screenCopy();
    // Each of the screen's pixels a sharp square on the page.
    painter.setRenderHint(QPainter::SmoothPixmapTransform, false);
}

void CTrelvaneImageToolView::OnEndPrinting(QPainter&, QPrinter&)
{
    m_printScreen = QImage();
}

bool CTrelvaneImageToolView::PrintPage(QPrinter& printer)
{
    QPainter painter;
    if (!painter.begin(&printer)) {
        QString target = printer.outputFileName().isEmpty() ? printer.printerName() : printer.outputFileName();
        QMessageBox::warning(this, ui::applicationTitle(), QStringLiteral("Cannot print to %1.").arg(target));
        return false;
    }
    OnBeginPrinting(painter, printer);
    OnDraw(painter);
    OnEndPrinting(painter, printer);
    return painter.end();
}

void CTrelvaneImageToolView::OnFilePrint()
{
    QPrinter& printer = m_app.Printer();
    if (OnPreparePrinting(printer))
        PrintPage(printer);
}

void CTrelvaneImageToolView::OnFilePrintDirect()
{
    PrintPage(m_app.Printer());
}

void CTrelvaneImageToolView::OnFilePrintPreview()
{
    QPrintPreviewDialog preview(&m_app.Printer(), this);
    connect(&preview, &QPrintPreviewDialog::paintRequested, this, [this](QPrinter* printer) { PrintPage(*printer); });
    // The preview opens with the pages laid out as the user last left them.
    // Its own button is pressed, so that the button shows the layout too;
    // once the dialog is shown, as the overview fits its pages into the
    // view's size when it is chosen.
    if (const char* button = previewLayoutButton(m_app.PreviewPages()))
        if (QAction* action = preview.findChild<QAction*>(QLatin1String(button)))
            QTimer::singleShot(0, action, &QAction::trigger);
    preview.exec();
    if (const auto* pages = preview.findChild<const QPrintPreviewWidget*>())
        m_app.SetPreviewPages(previewPagesOf(pages->viewMode()));
}
