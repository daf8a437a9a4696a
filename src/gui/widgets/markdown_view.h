// A read-only Markdown view for text written by other programs: it never loads a resource (remote
// or local), and a link opens only when clicked, through the given handler.
#pragma once

#include <functional>

#include <QTextBrowser>

namespace tavrick::gui {

class MarkdownView : public QTextBrowser {
    Q_OBJECT

public:
    explicit MarkdownView(QWidget* parent);
    void setMarkdownText(const QString& md);
    std::function<void(const QUrl&)> onLink;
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
