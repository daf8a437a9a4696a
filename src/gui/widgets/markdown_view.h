// A read-only Markdown view for text written by other programs: it never loads a resource (remote
// or local), and a link leaves the application only when clicked, only for a web or mail address
// (http, https, mailto), through the given handler.
#pragma once

#include <functional>

#include <QTextBrowser>

namespace tavrick::gui {

class MarkdownView : public QTextBrowser {
    Q_OBJECT

public:
    explicit MarkdownView(QWidget* parent);
    void setMarkdownText(const QString& md);
    // Called for a clicked link that may open; any other scheme (file:, a custom handler) is ignored.
    std::function<void(const QUrl&)> onLink;
    // The one rule for every view: http, https and mailto, in any case.
    static bool opens(const QUrl& url);
    QVariant loadResource(int type, const QUrl& name) override;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void resizeEvent(QResizeEvent* e) override;

private:
    void fitHeight();
    QString source_;
    bool fitting_ = false;
};

}  // namespace tavrick::gui
