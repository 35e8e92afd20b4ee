// The view: the frame's central widget and the canvas of the preview. It
// shows the preview's newest frame over the window colour, inside a sunken
// edge; printing it gives one blank page.
#pragma once

#include "preview/PreviewFrameStore.h"
#include "preview/PreviewThread.h"

#include <QFrame>
#include <QImage>
#include <QStringList>

#include <memory>

class CTrelvaneImageToolDoc;
class CTrelvaneImageToolWindowApp;
namespace ui {
class ViewerView;
}
class QPainter;
class QPrinter;

class CTrelvaneImageToolView : public QFrame {
    Q_OBJECT

public:
    CTrelvaneImageToolView(CTrelvaneImageToolWindowApp& app, CTrelvaneImageToolDoc& document, QWidget* parent);
    ~CTrelvaneImageToolView() override;

    // Called once the view exists as the frame's central widget, before the
    // frame adds its bars; false makes the frame's creation fail. Registers
    // the view's frame store as the screen's presentation target and starts
    // the preview with the assets of the current directory; a preview that
    // cannot start leaves the view empty, which is no failure. Started as a
    // viewer, the application gets the viewer inside the edge instead, and
    // no preview runs.
    bool OnCreate();
    // Called once before the view goes away (the frame closing, or failing
    // to be created): stops the preview and waits for its worker's tear-down.
    void OnDestroy();

    // The preview's files that this view's OnCreate could not load (missing
    // or unusable), and the folder it looked in.
    const QStringList& MissingAssets() const { return m_missingAssets; }
    const QString& AssetFolder() const { return m_assetFolder; }

    // The preview's screen with the edge around it.
    QSize sizeHint() const override;

    // Whether the preview's worker runs.
    bool IsPreviewRunning() const { return m_pPreviewThread && m_pPreviewThread->IsRunning(); }

    CTrelvaneImageToolDoc& GetDocument() const { return m_document; }
    // The viewer inside the edge; null when the view shows the preview.
    ui::ViewerView* Viewer() const { return m_pViewer; }

    // The view's own drawing: nothing on screen (it comes after the
    // preview's frame) and for the preview on paper; for the viewer on
    // paper, its screen as shown, filling the page.
    virtual void OnDraw(QPainter& painter);

    // The print command: the print dialog, then one page.
    void OnFilePrint();
    // The same page on the current printer, without the dialog.
    void OnFilePrintDirect();
    // A preview of the printed page.
    void OnFilePrintPreview();

    // Prints one page through OnDraw. False, after telling the user, when the
    // printer (or the output file) cannot be started.
    bool PrintPage(QPrinter& printer);

protected:
    // The print dialog; false when cancelled.
    virtual bool OnPreparePrinting(QPrinter& printer);
    // Set-up and clean-up around a print job's OnDraw: the page's picture
    // (the viewer's screen as it stands when the job begins) is taken, with
    // sharp pixels, and let go once the page is drawn. The preview prints
    // blank and takes nothing.
    virtual void OnBeginPrinting(QPainter& painter, QPrinter& printer);
    virtual void OnEndPrinting(QPainter& painter, QPrinter& printer);

    void paintEvent(QPaintEvent* event) override;

private:
    CTrelvaneImageToolWindowApp& m_app;
    CTrelvaneImageToolDoc& m_document;
    bool m_bCreated = false;
    QStringList m_missingAssets;
    QString m_assetFolder;
    ui::ViewerView* m_pViewer = nullptr; // a child: goes with the view
    QImage m_printScreen;                 // the page's picture while a print job runs
    // Filled by the preview's worker, which posts the view a repaint after
    // each frame. The worker is stopped in OnDestroy, from the destructor's
    // body, so every repaint it posted is queued to a live QObject, and Qt
    // drops what is still queued when the QObject goes.
    PreviewFrameStore m_frameStore{
        [this] { QMetaObject::invokeMethod(this, [this] { update(); }, Qt::QueuedConnection); }};
    std::unique_ptr<PreviewThread> m_pPreviewThread;
};
