// The password prompt: a small borderless modal window with a key picture, a password field and the
// buttons "&Batal" and "&OK". The caller supplies the expected password; the prompt only compares
// (check mode) or keeps what was typed (capture mode). ActivePassw (active_passw.h) shows it for other
// programs.
#pragma once

#include <QDialog>
#include <QString>

#include <cstdint>

class QLabel;
class QLineEdit;
class QPixmap;
class QPushButton;

namespace kelta::gui {

// The body of the prompt: a left-to-right gradient inside a rounded navy frame, under a title strip
// (white to silver) that carries a bold navy title. Dragging the title strip moves the window.
// Child controls are placed in client coordinates, below the title strip (clientOrigin()).
class TxpPanel : public QWidget {
    Q_OBJECT

public:
    explicit TxpPanel(QWidget* parent = nullptr);

    void setTitle(const QString& title);
    QString title() const { return m_title; }
    void setColors(const QColor& startColor, const QColor& endColor);

    // Where the client area begins, in the panel's own coordinates.
    static QPoint clientOrigin();
    static constexpr int kTitleHeight = 20;

    // Closes the panel as its close command does: the panel itself stays, the owner hears AfterClose.
    void closePanel();

signals:
    void AfterClose();

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    QString m_title;
    QColor m_startColor;
    QColor m_endColor;
    bool m_dragging = false;
    QPoint m_dragOffset;
};

class TfrmPassword : public QDialog {
    Q_OBJECT

public:
    // A hidden prompt owned by `owner` (destroyed with it); `captureMode` 1 is capture mode, any other
    // value check mode, fixed for the prompt's life. The object name is "frmPassword", or
    // "frmPassword_1", "frmPassword_2", ... when the owner already has a child of that name.
    explicit TfrmPassword(QWidget* owner, std::uint8_t captureMode = 0);
    ~TfrmPassword() override;

    // One showing: expects `password`; a non-empty `promptText` replaces the label above the field.
    // Returns whether the prompt was closed through an accepted OK.
    bool Execute(const QString& password, const QString& promptText);

    bool Accepted() const { return FAccepted; }
    // The expected password of the showing under way; empty while the prompt is not shown.
    const QString& Password() const { return FPassword; }
    // In capture mode, the text last accepted with OK; kept until the next accepted capture.
    const QString& TypedPassword() const { return FTypedPassword; }
    std::uint8_t CaptureMode() const { return FCaptureMode; }

    // The window flags of the prompt: no title bar, no system menu, no sizing frame; a thin border.
    static Qt::WindowFlags CreateParams();

    // Upper case for the letters a to z only; every other character is kept as it is.
    static QString UpperAsciiLetters(const QString& text);

    // The pictures of the prompt, drawn here: the key (48 by 48), the red cross and the green tick.
    static QPixmap keyPicture();
    static QPixmap crossGlyph();
    static QPixmap tickGlyph();

    void done(int result) override;

protected:
    void showEvent(QShowEvent* event) override;

private slots:
    void btnOKClick();
    void pnlUtamaAfterClose();

private:
    void FormShow();
    void FormClose();
    void focusField();

    QWidget* Panel1 = nullptr;
    QWidget* Panel2 = nullptr;
    TxpPanel* pnlUtama = nullptr;
    QLabel* lblTextPassword = nullptr;
    QLineEdit* lblPassword = nullptr;
    QLabel* Image1 = nullptr;
    QPushButton* btnBatal = nullptr;
    QPushButton* btnOK = nullptr;

    bool FAccepted = false;
    QString FPassword;
    QString FTypedPassword;
    std::uint8_t FCaptureMode = 0;
};

// The current prompt: the one most recently created by CreatePrompt; empty before the first and after
// its owner has destroyed it.
TfrmPassword* currentPrompt();

// Creates a prompt owned by `owner` in the given mode and makes it the current prompt.
TfrmPassword* CreatePrompt(QWidget* owner, std::uint8_t captureMode);

// Execute of the current prompt; false when there is none.
bool RunPrompt(const QString& password, const QString& promptText);

// Looks through the MDI children of `form` (the windows of its QMdiArea, if it has one), from the last
// to the first, for one whose name equals `name` with the letters a to z compared without case. The
// first found is brought to the front and shown. Returns whether one was found.
bool BringChildToFront(QWidget* form, const QString& name);

}  // namespace kelta::gui
