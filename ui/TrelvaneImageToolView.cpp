#include "TrelvaneImageToolView.h"

#include "FileDialogs.h"
#include "TrelvaneImageToolDoc.h"
#include "WindowApp.h"

#include <QMessageBox>
#include <QPainter>
#include <QPrintDialog>
#include <QPrintPreviewDialog>
#include <QPrinter>

CTrelvaneImageToolView::CTrelvaneImageToolView(CTrelvaneImageToolWindowApp& app, CTrelvaneImageToolDoc& document,
                                               QWidget* parent)
    : QWidget(parent), m_app(app), m_document(document)
{
    // Erased to the window colour; whatever is shown is drawn over that.
    setBackgroundRole(QPalette::Window);
    setAutoFillBackground(true);
}

CTrelvaneImageToolView::~CTrelvaneImageToolView()
{
    OnDestroy();
}

bool CTrelvaneImageToolView::OnCreate()
{
    m_bCreated = true;
    return true;
}

void CTrelvaneImageToolView::OnDestroy()
{
    if (!m_bCreated)
        return;
    m_bCreated = false;
}

void CTrelvaneImageToolView::OnDraw(QPainter&) {}

void CTrelvaneImageToolView::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    OnDraw(painter);
}

bool CTrelvaneImageToolView::OnPreparePrinting(QPrinter& printer)
{
    QPrintDialog dialog(&printer, this);
    // The document has one page.
    dialog.setMinMax(1, 1);
    return dialog.exec() == QDialog::Accepted;
}

void CTrelvaneImageToolView::OnBeginPrinting(QPainter&, QPrinter&) {}

void CTrelvaneImageToolView::OnEndPrinting(QPainter&, QPrinter&) {}

bool CTrelvaneImageToolView::PrintPage(QPrinter& printer)
{
    QPainter painter;
    if (!painter.begin(&printer)) {
        QString target = printer.outputFileName().isEmpty() ? printer.printerName() : printer.outputFileName();
        QMessageBox::warning(this, ui::ApplicationTitle(), QStringLiteral("Cannot print to %1.").arg(target));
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
    preview.exec();
}
