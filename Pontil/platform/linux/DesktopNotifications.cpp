#include "Pontil/platform/linux/DesktopNotifications.h"

#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>
#include <QWidget>

namespace pontil {

namespace {

const QString kService = QStringLiteral("org.freedesktop.Notifications");
const QString kNotificationsPath = QStringLiteral("/org/freedesktop/Notifications");
const QString kInterface = QStringLiteral("org.freedesktop.Notifications");
const QString kInlineReply = QStringLiteral("inline-reply");

// Closed by the user, in the server's reasons.
constexpr uint kDismissedByUser = 2;

QString qs(const std::string& text) {
    return QString::fromStdString(text);
}

// Text for a server that reads the body as markup.
QString escaped(const QString& text) {
    QString out;
    out.reserve(text.size());
    for (QChar c : text) {
        if (c == u'&')
            out += QStringLiteral("&amp;");
        else if (c == u'<')
            out += QStringLiteral("&lt;");
        else if (c == u'>')
            out += QStringLiteral("&gt;");
        else
            out += c;
    }
    return out;
}

uchar urgencyOf(NotificationLevel level) {
    switch (level) {
        case NotificationLevel::passive:
            return 0;
        case NotificationLevel::active:
            return 1;
        case NotificationLevel::timeSensitive:
            return 2;
    }
    return 1;
}

}  // namespace

std::shared_ptr<DesktopNotifications> DesktopNotifications::forSession() {
    auto bus = QDBusConnection::sessionBus();
    if (!bus.isConnected()) return nullptr;
    return std::make_shared<DesktopNotifications>(bus);
}

DesktopNotifications::DesktopNotifications(QDBusConnection bus) : bus_(std::move(bus)) {
    bus_.connect(kService, kNotificationsPath, kInterface, QStringLiteral("ActionInvoked"), this,
                 SLOT(actionInvoked(uint, QString)));
    bus_.connect(kService, kNotificationsPath, kInterface, QStringLiteral("NotificationReplied"),
                 this, SLOT(replied(uint, QString)));
    bus_.connect(kService, kNotificationsPath, kInterface, QStringLiteral("NotificationClosed"),
                 this, SLOT(closed(uint, uint)));
    // Asked once, without waiting: requests before the answer wait for it.
    auto ask = QDBusMessage::createMethodCall(kService, kNotificationsPath, kInterface,
                                              QStringLiteral("GetCapabilities"));
    auto* watcher = new QDBusPendingCallWatcher(bus_.asyncCall(ask), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this,
            [this](QDBusPendingCallWatcher* call) {
                QDBusPendingReply<QStringList> reply = *call;
                capabilitiesKnown(reply.isError() ? QStringList{} : reply.value());
                call->deleteLater();
            });
}

DesktopNotifications::~DesktopNotifications() {
    if (replyWindow_) delete replyWindow_.data();
}

void DesktopNotifications::setCategories(const std::vector<NotificationCategory>& categories) {
    QMetaObject::invokeMethod(
        this,
        [this, categories] {
            categories_.clear();
            for (const auto& category : categories) categories_[category.id] = category;
        },
        Qt::QueuedConnection);
}

void DesktopNotifications::add(const std::string& request, const NotificationContent& content) {
    QMetaObject::invokeMethod(
        this, [this, request, content] { doAdd(request, content); }, Qt::QueuedConnection);
}

void DesktopNotifications::remove(const std::string& request) {
    QMetaObject::invokeMethod(
        this, [this, request] { doRemove(request); }, Qt::QueuedConnection);
}

void DesktopNotifications::setResponder(Responder responder) {
    std::lock_guard guard(responderLock_);
    responder_ = std::move(responder);
}

void DesktopNotifications::setShownListener(std::function<void(const std::string&)> listener) {
    std::lock_guard guard(responderLock_);
    shownListener_ = std::move(listener);
}

QWidget* DesktopNotifications::replyWindow() const {
    return replyWindow_.data();
}

void DesktopNotifications::capabilitiesKnown(const QStringList& capabilities) {
    capabilities_ = std::set<QString>(capabilities.begin(), capabilities.end());
    capabilitiesKnown_ = true;
    auto early = std::move(early_);
    early_.clear();
    for (auto& [request, content] : early) doAdd(request, content);
}

void DesktopNotifications::doAdd(const std::string& request, const NotificationContent& content) {
    if (!capabilitiesKnown_) {
        // A removal before the answer drops the request (doRemove); a newer
        // version is added after the older one, as it came.
        early_.emplace_back(request, content);
        return;
    }
    auto& entry = entries_[request];
    if (entry.waiting) {
        entry.next = content;
        entry.removeWhenShown = false;
        return;
    }
    entry.content = content;
    entry.acted = false;
    notify(request);
}

void DesktopNotifications::doRemove(const std::string& request) {
    std::erase_if(early_, [&](const auto& waiting) { return waiting.first == request; });
    auto found = entries_.find(request);
    if (found == entries_.end()) return;
    auto& entry = found->second;
    if (entry.waiting) {
        entry.next.reset();
        entry.removeWhenShown = true;
        return;
    }
    if (entry.serverId) {
        auto close = QDBusMessage::createMethodCall(kService, kNotificationsPath, kInterface,
                                                    QStringLiteral("CloseNotification"));
        close << entry.serverId;
        bus_.send(close);
        byServerId_.erase(entry.serverId);
    }
    // The close the server reports afterwards finds nothing: a withdrawal
    // is never taken for the user's dismissal.
    entries_.erase(found);
}

std::optional<NotificationCategory> DesktopNotifications::categoryOf(
    const NotificationContent& content) const {
    auto found = categories_.find(content.category);
    if (found == categories_.end()) return std::nullopt;
    return found->second;
}

void DesktopNotifications::notify(const std::string& request) {
    auto& entry = entries_[request];
    const auto& content = entry.content;
    bool markup = capabilities_.contains(QStringLiteral("body-markup"));
    bool inlineReply = capabilities_.contains(kInlineReply);

    QStringList lines;
    for (const auto* line : {&content.subtitle, &content.body})
        if (!line->empty()) lines << (markup ? escaped(qs(*line)) : qs(*line));

    QVariantMap hints;
    hints[QStringLiteral("desktop-entry")] = QString::fromLatin1(kDesktopEntry);
    hints[QStringLiteral("urgency")] = QVariant::fromValue(urgencyOf(content.level));
    if (!content.sound) hints[QStringLiteral("suppress-sound")] = true;
    if (content.image) hints[QStringLiteral("image-path")] = qs(content.image->string());

    QStringList actions{QString::fromLatin1(NotificationResponse::kDefaultAction), QString()};
    if (auto category = categoryOf(content)) {
        for (const auto& button : category->buttons) {
            if (button.kind == NotificationButton::Kind::textInput && inlineReply) {
                actions << kInlineReply << qs(button.title);
                hints[QStringLiteral("x-kde-reply-placeholder-text")] = qs(button.placeholder);
                hints[QStringLiteral("x-kde-reply-submit-button-text")] = qs(button.sendTitle);
            } else {
                actions << qs(button.id) << qs(button.title);
            }
        }
    }

    auto call = QDBusMessage::createMethodCall(kService, kNotificationsPath, kInterface,
                                               QStringLiteral("Notify"));
    call << QStringLiteral("Pontil") << uint(entry.serverId) << QString() << qs(content.title)
         << lines.join(u'\n') << actions << hints << int(-1);
    entry.waiting = true;
    auto* watcher = new QDBusPendingCallWatcher(bus_.asyncCall(call), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this,
            [this, request](QDBusPendingCallWatcher* done) {
                done->deleteLater();
                QDBusPendingReply<uint> reply = *done;
                auto found = entries_.find(request);
                if (found == entries_.end()) return;
                auto& entry = found->second;
                entry.waiting = false;
                if (!reply.isError()) {
                    if (entry.serverId && entry.serverId != reply.value())
                        byServerId_.erase(entry.serverId);
                    entry.serverId = reply.value();
                    byServerId_[entry.serverId] = request;
                    // The server answers once its bubble is made.
                    std::function<void(const std::string&)> shown;
                    {
                        std::lock_guard guard(responderLock_);
                        shown = shownListener_;
                    }
                    if (shown) shown(request);
                }
                if (entry.removeWhenShown) return doRemove(request);
                if (entry.next) {
                    entry.content = std::move(*entry.next);
                    entry.next.reset();
                    entry.acted = false;
                    notify(request);
                }
            });
}

std::string DesktopNotifications::requestOf(uint id) const {
    auto found = byServerId_.find(id);
    return found == byServerId_.end() ? std::string() : found->second;
}

bool DesktopNotifications::report(const std::string& request, const std::string& action,
                                  std::optional<std::string> text) {
    auto found = entries_.find(request);
    if (found == entries_.end()) return false;
    NotificationResponse response{request, action, found->second.content.userInfo, std::move(text)};
    Responder responder;
    {
        std::lock_guard guard(responderLock_);
        responder = responder_;
    }
    return responder && responder(response);
}

void DesktopNotifications::actionInvoked(uint id, const QString& action) {
    auto request = requestOf(id);
    auto found = entries_.find(request);
    if (found == entries_.end()) return;
    auto& entry = found->second;
    entry.acted = true;
    // The server's inline reply answers with NotificationReplied instead.
    if (action == kInlineReply) return;
    auto key = action.toStdString();
    if (auto category = categoryOf(entry.content)) {
        for (const auto& button : category->buttons) {
            if (button.id == key && button.kind == NotificationButton::Kind::textInput) {
                // The window opens only for a press the responder counts.
                auto content = entry.content;
                if (report(request, key)) openReplyWindow(request, content, button);
                return;
            }
        }
    }
    report(request, key);
}

void DesktopNotifications::replied(uint id, const QString& text) {
    auto request = requestOf(id);
    auto found = entries_.find(request);
    if (found == entries_.end()) return;
    found->second.acted = true;
    std::string action = "reply";
    if (auto category = categoryOf(found->second.content)) {
        for (const auto& button : category->buttons)
            if (button.kind == NotificationButton::Kind::textInput) action = button.id;
    }
    report(request, action, text.toStdString());
}

void DesktopNotifications::closed(uint id, uint reason) {
    auto request = requestOf(id);
    auto found = entries_.find(request);
    if (found == entries_.end()) return;
    auto entry = found->second;
    // A newer version on its way keeps its place.
    if (entry.waiting) return;
    byServerId_.erase(id);
    auto category = categoryOf(entry.content);
    bool dismissed =
        reason == kDismissedByUser && !entry.acted && category && category->reportsDismiss;
    if (dismissed) report(request, NotificationResponse::kDismissAction);
    entries_.erase(request);
}

void DesktopNotifications::openReplyWindow(const std::string& request,
                                           const NotificationContent& content,
                                           const NotificationButton& button) {
    if (replyWindow_) delete replyWindow_.data();
    auto* window = new QWidget;
    window->setObjectName(QStringLiteral("replyWindow"));
    window->setAttribute(Qt::WA_DeleteOnClose);
    window->setWindowTitle(qs(button.title) + QStringLiteral(": ") + qs(content.title));
    auto* layout = new QVBoxLayout(window);
    auto* about = new QLabel(qs(content.title), window);
    about->setTextFormat(Qt::PlainText);
    layout->addWidget(about);
    auto* row = new QHBoxLayout;
    auto* field = new QLineEdit(window);
    field->setObjectName(QStringLiteral("message"));
    field->setPlaceholderText(qs(button.placeholder));
    auto* send = new QPushButton(qs(button.sendTitle), window);
    send->setObjectName(QStringLiteral("send"));
    send->setEnabled(false);
    row->addWidget(field, 1);
    row->addWidget(send);
    layout->addLayout(row);
    connect(field, &QLineEdit::textChanged, send,
            [send](const QString& text) { send->setEnabled(!text.trimmed().isEmpty()); });
    // The notification may be gone by the time the user sends: its answer
    // is kept here.
    NotificationResponse response{request, button.id, content.userInfo, std::nullopt};
    auto submit = [this, window, field, response]() mutable {
        if (field->text().trimmed().isEmpty()) return;
        response.text = field->text().toStdString();
        Responder responder;
        {
            std::lock_guard guard(responderLock_);
            responder = responder_;
        }
        if (responder && !responder(response)) return;
        window->close();
    };
    connect(send, &QPushButton::clicked, window, submit);
    connect(field, &QLineEdit::returnPressed, window, submit);
    replyWindow_ = window;
    window->show();
    window->raise();
    window->activateWindow();
}

}  // namespace pontil
