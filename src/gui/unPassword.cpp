/*
 * Builds a modal, frameless password prompt and tracks the prompt most recently made. TxpPanel
 * paints the rounded gradient body with a title strip, and dragging that strip moves the whole
 * window. TfrmPassword nests two sunken frames, a TxpPanel, a label, a password field, a key
 * picture and two buttons. Execute stores the expected password, blocks in exec() and returns
 * FAccepted, which btnOKClick sets either by capturing the typed text (capture mode 1) or by
 * comparing it with the letters a to z folded. Every close goes through done, which runs FormClose
 * to clear the expected password and the field and reset the label before the dialog hides.
 */
#include "gui/unPassword.h"

#include <QApplication>
#include <QFrame>
#include <QLabel>
#include <QLinearGradient>
#include <QLineEdit>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>
#include <QPointer>
#include <QPushButton>
#include <QScreen>
#include <QShowEvent>

#include "gui/message_boxes.h"

namespace kelta::gui {

namespace {

// Used for the panel outline and the line under the title strip.
const QColor kNavy(0, 0, 128);
const QColor kSilver(192, 192, 192);
// The label colour and the end of the body gradient: red 0, green 64, blue 64.
const QColor kDarkTeal(0, 64, 64);
// The left end of the body gradient, set on pnlUtama in the constructor.
const QColor kBodyStart(237, 241, 251);

// The prompt's fixed size; the nested frames and the panel are inset from it by 2 and then 1 pixel
// per side.
constexpr int kClientWidth = 321;
constexpr int kClientHeight = 131;
constexpr double kPanelRadius = 6.0;

const char* const kObjectName = "frmPassword";
const char* const kDesignPromptText = "Mohon password anda :";
// FormClose puts this text on the label, so a later Execute with an empty promptText shows it
// instead of kDesignPromptText.
const char* const kClosedPromptText = "Your Password please : ";
const char* const kFieldHint = "Mohon masukkan password. HURUF BESAR & KECIL SAMA";

// A function-local static, built on first use; the QPointer turns null when the prompt is
// destroyed, so callers never get a dangling pointer.
QPointer<TfrmPassword>& currentPromptReference() {
    static QPointer<TfrmPassword> prompt;
    return prompt;
}

// "frmPassword", or the first of "frmPassword_1", "frmPassword_2", ... that no other child of
// `owner` carries (names compared without case).
QString uniqueName(const QWidget* owner, const QObject* self) {
    const QString base = QString::fromLatin1(kObjectName);
    if (!owner) return base;
    const auto taken = [&](const QString& candidate) {
        for (const QObject* child : owner->children())
            if (child != self && child->objectName().compare(candidate, Qt::CaseInsensitive) == 0) return true;
        return false;
    };
    QString name = base;
    // Example: with "frmPassword" and "FRMPASSWORD_1" already taken, the loop tries "_1" (taken)
    // and returns "frmPassword_2".
    for (int counter = 1; taken(name); ++counter) name = base + QLatin1Char('_') + QString::number(counter);
    return name;
}

QRect clientRect(int left, int top, int width, int height) {
    // Turns client coordinates into panel coordinates; with kTitleHeight 20, (64, 6) becomes (65,
    // 27).
    return QRect(TxpPanel::clientOrigin() + QPoint(left, top), QSize(width, height));
}

}  // namespace

// ---------------------------------------------------------------------------------------------------
// TxpPanel

TxpPanel::TxpPanel(QWidget* parent) : QWidget(parent), m_startColor(Qt::white), m_endColor(Qt::white) {
    // Not opaque, because the corners outside the rounded outline are left unpainted.
    setAttribute(Qt::WA_OpaquePaintEvent, false);
}

void TxpPanel::setTitle(const QString& title) {
    m_title = title;
    update();
}

void TxpPanel::setColors(const QColor& startColor, const QColor& endColor) {
    m_startColor = startColor;
    m_endColor = endColor;
    update();
}

// One pixel inside the left edge, and one pixel below the kTitleHeight-tall strip.
QPoint TxpPanel::clientOrigin() { return QPoint(1, kTitleHeight + 1); }

// Only emits the signal; the panel stays shown, and TfrmPassword connects the signal to reject.
void TxpPanel::closePanel() { emit AfterClose(); }

void TxpPanel::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // The half-pixel inset puts the 1-pixel outline on pixel centres, so antialiasing does not
    // blur it over two pixels.
    const QRectF frame = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    QPainterPath outline;
    outline.addRoundedRect(frame, kPanelRadius, kPanelRadius);

    painter.save();
    // The clip keeps both gradients inside the rounded corners; restore() drops it before the
    // outline is stroked, so the outline is not cut in half.
    painter.setClipPath(outline);
    QLinearGradient body(frame.topLeft(), frame.topRight());
    body.setColorAt(0.0, m_startColor);
    body.setColorAt(1.0, m_endColor);
    painter.fillRect(rect(), body);

    const QRectF titleStrip(frame.left(), frame.top(), frame.width(), kTitleHeight);
    QLinearGradient titleGradient(titleStrip.topLeft(), titleStrip.topRight());
    titleGradient.setColorAt(0.0, Qt::white);
    titleGradient.setColorAt(1.0, kSilver);
    painter.fillRect(titleStrip, titleGradient);
    painter.setPen(QPen(kNavy, 1.0));
    painter.drawLine(QPointF(frame.left(), titleStrip.bottom()), QPointF(frame.right(), titleStrip.bottom()));

    QFont titleFont = font();
    titleFont.setBold(true);
    painter.setFont(titleFont);
    // The title sits 4 pixels in from each side, on a single line centred in the strip.
    painter.drawText(titleStrip.adjusted(4, 0, -4, 0), Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
                     m_title);
    painter.restore();

    // Drawn last so the outline lies over both gradients.
    painter.setPen(QPen(kNavy, 1.0));
    painter.setBrush(Qt::NoBrush);
    painter.drawPath(outline);
}

void TxpPanel::mousePressEvent(QMouseEvent* event) {
    // Only a left press inside the title strip starts a drag; every other press goes to the
    // default handling.
    if (event->button() == Qt::LeftButton && event->position().y() < kTitleHeight) {
        m_dragging = true;
        // Cursor position relative to the window's frame corner, kept so the window follows the
        // cursor without jumping.
        m_dragOffset = event->globalPosition().toPoint() - window()->frameGeometry().topLeft();
        event->accept();
        return;
    }
    QWidget::mousePressEvent(event);
}

void TxpPanel::mouseMoveEvent(QMouseEvent* event) {
    if (m_dragging) {
        // New top-left = cursor − offset; this moves the top-level window, not the panel.
        window()->move(event->globalPosition().toPoint() - m_dragOffset);
        event->accept();
        return;
    }
    QWidget::mouseMoveEvent(event);
}

void TxpPanel::mouseReleaseEvent(QMouseEvent* event) {
    // Only a left release ends a drag started by a left press.
    if (m_dragging && event->button() == Qt::LeftButton) {
        m_dragging = false;
        event->accept();
        return;
    }
    QWidget::mouseReleaseEvent(event);
}

// ---------------------------------------------------------------------------------------------------
// TfrmPassword

TfrmPassword::TfrmPassword(QWidget* owner, std::uint8_t captureMode)
    : QDialog(owner, CreateParams()), FCaptureMode(captureMode) {
    setObjectName(uniqueName(owner, this));
    setModal(true);
    // Together with the fixed-size window hint, this keeps the prompt from being resized.
    setFixedSize(kClientWidth, kClientHeight);
    QFont designFont(QStringLiteral("MS Sans Serif"));
    designFont.setPixelSize(11);
    setFont(designFont);

    // Two sunken frames give a double bevel: the outer one has a 2-pixel line, the inner one a
    // 1-pixel line and is inset by 2.
    auto* outer = new QFrame(this);
    outer->setObjectName(QStringLiteral("Panel1"));
    outer->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    outer->setLineWidth(2);
    outer->setGeometry(0, 0, kClientWidth, kClientHeight);
    Panel1 = outer;

    auto* inner = new QFrame(Panel1);
    inner->setObjectName(QStringLiteral("Panel2"));
    inner->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    inner->setLineWidth(1);
    inner->setGeometry(2, 2, kClientWidth - 4, kClientHeight - 4);
    Panel2 = inner;

    pnlUtama = new TxpPanel(Panel2);
    pnlUtama->setObjectName(QStringLiteral("pnlUtama"));
    // Fills Panel2 less a 1-pixel margin: 317 by 127 becomes 315 by 125.
    pnlUtama->setGeometry(1, 1, Panel2->width() - 2, Panel2->height() - 2);
    pnlUtama->setColors(kBodyStart, kDarkTeal);
    pnlUtama->setTitle(QStringLiteral(" Proses ini diproteksi."));
    // The panel's close command ends the prompt as a cancel.
    connect(pnlUtama, &TxpPanel::AfterClose, this, &TfrmPassword::pnlUtamaAfterClose);

    QFont boldFont = font();
    boldFont.setBold(true);

    lblTextPassword = new QLabel(QString::fromLatin1(kDesignPromptText), pnlUtama);
    lblTextPassword->setObjectName(QStringLiteral("lblTextPassword"));
    lblTextPassword->setGeometry(clientRect(64, 6, 136, 13));
    lblTextPassword->setFont(boldFont);
    QPalette labelPalette = lblTextPassword->palette();
    labelPalette.setColor(QPalette::WindowText, kDarkTeal);
    lblTextPassword->setPalette(labelPalette);
    // A longer prompt text grows to the right, as an auto-sized label does.
    lblTextPassword->setMinimumWidth(136);

    lblPassword = new QLineEdit(pnlUtama);
    lblPassword->setObjectName(QStringLiteral("lblPassword"));
    lblPassword->setGeometry(clientRect(66, 27, 225, 21));
    lblPassword->setEchoMode(QLineEdit::Password);
    lblPassword->setToolTip(QString::fromLatin1(kFieldHint));
    // A rounded grey border, which turns navy while the field has focus.
    lblPassword->setStyleSheet(QStringLiteral(
        "QLineEdit { border: 1px solid palette(dark); border-radius: 4px; padding: 0px 2px;"
        " background: white; lineedit-password-character: 42; }"
        "QLineEdit:focus { border: 1px solid #000080; }"));

    Image1 = new QLabel(pnlUtama);
    Image1->setObjectName(QStringLiteral("Image1"));
    Image1->setGeometry(clientRect(16, 26, 42, 42));
    // The 48 by 48 key picture is scaled down to 42 by 42.
    Image1->setScaledContents(true);
    Image1->setPixmap(keyPicture());

    btnBatal = new QPushButton(QStringLiteral("&Batal"), pnlUtama);
    btnBatal->setObjectName(QStringLiteral("btnBatal"));
    btnBatal->setGeometry(clientRect(184, 52, 90, 23));
    btnBatal->setIcon(QIcon(crossGlyph()));
    // reject reaches done(Rejected), so FormClose runs on cancel as well.
    connect(btnBatal, &QPushButton::clicked, this, &QDialog::reject);

    btnOK = new QPushButton(QStringLiteral("&OK"), pnlUtama);
    btnOK->setObjectName(QStringLiteral("btnOK"));
    btnOK->setGeometry(clientRect(80, 52, 94, 23));
    btnOK->setIcon(QIcon(tickGlyph()));
    // As the default button, OK also answers Enter pressed in the field.
    btnOK->setDefault(true);
    connect(btnOK, &QPushButton::clicked, this, &TfrmPassword::btnOKClick);

    // Tab moves from the field to Batal, then to OK.
    setTabOrder(lblPassword, btnBatal);
    setTabOrder(btnBatal, btnOK);
}

TfrmPassword::~TfrmPassword() = default;

Qt::WindowFlags TfrmPassword::CreateParams() {
    // CustomizeWindowHint without the title, system menu, minimize and maximize hints: no title bar,
    // no system menu and no buttons; the fixed-size hint drops the sizing frame, leaving a thin border.
    return Qt::Dialog | Qt::CustomizeWindowHint | Qt::MSWindowsFixedSizeDialogHint;
}

// Only a to z are mapped, so "Pässwort" becomes "PäSSWORT"; other letters keep their case.
QString TfrmPassword::UpperAsciiLetters(const QString& text) {
    QString upper = text;
    for (QChar& c : upper) {
        const char16_t u = c.unicode();
        if (u >= u'a' && u <= u'z') c = QChar(static_cast<char16_t>(u - (u'a' - u'A')));
    }
    return upper;
}

bool TfrmPassword::Execute(const QString& password, const QString& promptText) {
    // Reset so a result from an earlier showing is never returned.
    FAccepted = false;
    FPassword = password;
    // An empty promptText leaves the label as it is, which after any earlier close is
    // kClosedPromptText.
    if (!promptText.isEmpty()) lblTextPassword->setText(promptText);
    // Blocks until done() ends the showing.
    exec();
    return FAccepted;
}

void TfrmPassword::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    // Spontaneous show events come from the window system rather than from exec(), so only a
    // program-requested show recentres the prompt and clears the field.
    if (event->spontaneous()) return;
    // In the middle of the desktop.
    if (const QScreen* desktop = QGuiApplication::primaryScreen()) {
        // virtualGeometry spans every screen of the virtual desktop, so with several monitors the
        // centre can fall between them.
        const QRect area = desktop->virtualGeometry();
        move(area.center() - QPoint(width() / 2, height() / 2));
    }
    FormShow();
}

void TfrmPassword::FormShow() {
    focusField();
    lblPassword->clear();
}

void TfrmPassword::focusField() {
    // Focus is set only when the field can take it: enabled, visible within the prompt, and with a
    // focus policy.
    if (lblPassword->isEnabled() && lblPassword->isVisibleTo(this) && lblPassword->focusPolicy() != Qt::NoFocus)
        lblPassword->setFocus(Qt::OtherFocusReason);
}

void TfrmPassword::btnOKClick() {
    // Capture mode accepts any text, even empty, and never consults FPassword.
    if (FCaptureMode == 1) {
        FAccepted = true;
        FTypedPassword = lblPassword->text();
        done(QDialog::Accepted);
        return;
    }
    // Check mode: the expected "Kunci1" matches "KUNCI1" or "kunci1"; every other character must
    // match exactly.
    if (UpperAsciiLetters(lblPassword->text()) != UpperAsciiLetters(FPassword)) {
        showPlainBox(this, "Password tidak sama");
        lblPassword->clear();
        focusField();
        return;  // the prompt stays open for another try
    }
    FAccepted = true;
    done(QDialog::Accepted);
}

void TfrmPassword::pnlUtamaAfterClose() { reject(); }

void TfrmPassword::done(int result) {
    // The result is set before FormClose so it can read the result being closed with;
    // QDialog::done sets it again.
    setResult(result);
    FormClose();
    QDialog::done(result);  // hides the prompt; it is not destroyed
}

void TfrmPassword::FormClose() {
    // On acceptance FAccepted is already true, set by btnOKClick.
    if (result() == QDialog::Rejected) FAccepted = false;
    // After any close, Password() is empty and the typed text is gone from the field.
    FPassword.clear();
    lblTextPassword->setText(QString::fromLatin1(kClosedPromptText));
    lblPassword->clear();
}

QPixmap TfrmPassword::keyPicture() {
    // Drawn at the device pixel ratio so the picture stays sharp on dense screens while its
    // logical size stays 48 by 48; without an application object the ratio is 1.
    const qreal ratio = qApp ? qApp->devicePixelRatio() : 1.0;
    QPixmap picture(QSize(48, 48) * ratio);
    picture.setDevicePixelRatio(ratio);
    picture.fill(Qt::transparent);
    QPainter painter(&picture);
    painter.setRenderHint(QPainter::Antialiasing);

    // The orange rounded square, a little lighter at the top.
    QLinearGradient orange(0, 2, 0, 46);
    orange.setColorAt(0.0, QColor(255, 170, 60));
    orange.setColorAt(1.0, QColor(230, 110, 0));
    painter.setPen(QPen(QColor(190, 90, 0), 1.0));
    painter.setBrush(orange);
    // The .5 offsets put the 1-pixel pen on pixel centres; the 43 by 43 square leaves about 2
    // pixels of margin on each side.
    painter.drawRoundedRect(QRectF(2.5, 2.5, 43, 43), 9, 9);

    // The white key: a ring for the bow, the shaft and two teeth.
    QPainterPath key;
    // With the odd-even rule, the small circle inside the large one is left out, which gives the
    // ring of the bow.
    key.setFillRule(Qt::OddEvenFill);
    key.addEllipse(QPointF(15, 24), 8.5, 8.5);
    key.addEllipse(QPointF(13.5, 24), 3.2, 3.2);
    QPainterPath shaft;
    // The shaft starts inside the ring's edge, so the union joins them; the two teeth hang below
    // it from y 26.
    shaft.addRect(QRectF(22, 21.5, 19, 5));
    shaft.addRect(QRectF(31, 26, 3.5, 6));
    shaft.addRect(QRectF(37, 26, 3.5, 8));
    key = key.united(shaft);
    painter.setPen(Qt::NoPen);
    painter.setBrush(Qt::white);
    painter.drawPath(key);
    return picture;
}

QPixmap TfrmPassword::crossGlyph() {
    QPixmap glyph(16, 16);
    glyph.fill(Qt::transparent);
    QPainter painter(&glyph);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(QColor(205, 20, 20), 3.0, Qt::SolidLine, Qt::RoundCap));
    painter.drawLine(QPointF(4, 4), QPointF(12, 12));
    painter.drawLine(QPointF(12, 4), QPointF(4, 12));
    return glyph;
}

QPixmap TfrmPassword::tickGlyph() {
    QPixmap glyph(16, 16);
    glyph.fill(Qt::transparent);
    QPainter painter(&glyph);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(QColor(20, 150, 20), 3.0, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    const QPointF tick[] = {{3, 8.5}, {6.5, 12}, {13, 4}};
    painter.drawPolyline(tick, 3);
    return glyph;
}

// ---------------------------------------------------------------------------------------------------
// The prompt of the entry point

TfrmPassword* currentPrompt() { return currentPromptReference().data(); }

TfrmPassword* CreatePrompt(QWidget* owner, std::uint8_t captureMode) {
    auto* prompt = new TfrmPassword(owner, captureMode);
    // Replaces any earlier current prompt without destroying it; that prompt stays owned by its
    // own owner.
    currentPromptReference() = prompt;
    return prompt;
}

bool RunPrompt(const QString& password, const QString& promptText) {
    TfrmPassword* prompt = currentPrompt();
    // With no current prompt, nothing is shown and the result is false.
    return prompt && prompt->Execute(password, promptText);
}

bool BringChildToFront(QWidget* form, const QString& name) {
    if (!form) return false;
    // `form` may itself be the MDI area; otherwise its first descendant QMdiArea is used.
    QMdiArea* area = qobject_cast<QMdiArea*>(form);
    if (!area) area = form->findChild<QMdiArea*>();
    if (!area) return false;
    const QString wanted = TfrmPassword::UpperAsciiLetters(name);
    const QList<QMdiSubWindow*> children = area->subWindowList(QMdiArea::CreationOrder);
    // Walks creation order backwards, so the most recently created match wins.
    for (qsizetype i = children.size() - 1; i >= 0; --i) {
        QMdiSubWindow* child = children[i];
        QWidget* childForm = child->widget();
        // The name comes from the sub-window's widget, or from the sub-window itself when it has
        // none.
        const QString childName = childForm ? childForm->objectName() : child->objectName();
        if (TfrmPassword::UpperAsciiLetters(childName) != wanted) continue;
        // Both the widget and the sub-window are shown in case either was hidden, then the
        // sub-window is activated and raised.
        if (childForm) childForm->show();
        child->show();
        area->setActiveSubWindow(child);
        child->raise();
        return true;
    }
    return false;
}

}  // namespace kelta::gui
