// The view: the frame's central widget and the canvas of the preview. It
// paints nothing of its own; printing it gives one blank page.
#pragma once

#include <QWidget>

class CTrelvaneImageToolDoc;
class CTrelvaneImageToolWindowApp;
class QPainter;
class QPrinter;

class CTrelvaneImageToolView : public QWidget {
    Q_OBJECT

public:
    CTrelvaneImageToolView(CTrelvaneImageToolWindowApp& app, CTrelvaneImageToolDoc& document, QWidget* parent);
    ~CTrelvaneImageToolView() override;

    // Called once the view exists as the frame's central widget, before the
    // frame adds its bars; false makes the frame's creation fail. This and
    // OnDestroy are where the view starts and stops what it shows: the
    // preview registers the view as the screen's presentation target
    // (gfx/GfxPresentationTarget.h) here.
    bool OnCreate();
    // Called once before the view goes away.
    void OnDestroy();

    CTrelvaneImageToolDoc& GetDocument() const { return m_document; }

    // The view's own drawing, on screen and on paper: nothing.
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
    virtual void OnBeginPrinting(QPainter& painter, QPrinter& printer);
    virtual void OnEndPrinting(QPainter& painter, QPrinter& printer);

    void paintEvent(QPaintEvent* event) override;

private:
    CTrelvaneImageToolWindowApp& m_app;
    CTrelvaneImageToolDoc& m_document;
    bool m_bCreated = false;
};
