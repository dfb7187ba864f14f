#include "MessagesBridge.h"

#include "MessageRows.h"
#include "Pontil/comms/ContactField.h"
#include "Pontil/comms/MessagesWindowLook.h"
#include "Pontil/core/AppModel.h"
#include "Pontil/core/qml/ModelAdapter.h"
#include "Pontil/core/qml/PhonePicker.h"

namespace pontil {

namespace {

QString fromUtf8(const std::string& text) {
    return QString::fromStdString(text);
}

const char* kindName(ConversationLook::Row::Kind kind) {
    switch (kind) {
        case ConversationLook::Row::Kind::separator:
            return "separator";
        case ConversationLook::Row::Kind::message:
            return "message";
        case ConversationLook::Row::Kind::pending:
            return "pending";
    }
    return "message";
}

}  // namespace

MessagesBridge::MessagesBridge(QObject* parent)
    : QObject(parent), conversations_(new MessageRows(this)), messages_(new MessageRows(this)) {}

MessagesBridge::~MessagesBridge() {
    unfollow();
}

void MessagesBridge::setModel(QObject* adapter) {
    if (adapter == adapter_) return;
    unfollow();
    adapter_ = adapter;
    auto* model = qobject_cast<ModelAdapter*>(adapter);
    app_ = model ? model->appModel() : nullptr;
    Q_EMIT modelChanged();
    if (app_) {
        std::weak_ptr<AppModel> weak = app_;
        dial = [weak](const std::string& number, const std::optional<std::string>& name) {
            if (auto app = weak.lock()) app->dial(number, name, std::nullopt);
        };
    }
    setStore(app_ ? app_->components().messages : nullptr);
}

void MessagesBridge::setStore(std::shared_ptr<MessagesStore> store) {
    unfollow();
    store_ = std::move(store);
    follow();
    refreshAll();
}

void MessagesBridge::componentComplete() {
    refreshAll();
}

void MessagesBridge::follow() {
    auto again = [this](const auto&) { refreshAll(); };
    auto watch = [this, again](auto& published) {
        int token = published.observe(again);
        unfollow_.push_back([&published, token] { published.unobserve(token); });
    };
    if (store_) {
        auto& s = *store_;
        watch(s.conversations);
        watch(s.threads);
        watch(s.pending);
        watch(s.loading);
        watch(s.hasPhone);
        watch(s.contacts);
        watch(s.selected);
        watch(s.showsDialer);
    }
    if (app_) {
        watch(app_->devices);
        watch(app_->primaryId);
    }
}

void MessagesBridge::unfollow() {
    for (auto& undo : unfollow_) undo();
    unfollow_.clear();
}

const MessageTime& MessagesBridge::labels() const {
    return time ? *time : MessageTime::user();
}

std::optional<Conversation> MessagesBridge::shownConversation() const {
    return store_ ? store_->selectedConversation() : std::nullopt;
}

void MessagesBridge::refreshAll() {
    QList<QVariantMap> list;
    if (store_) {
        for (const auto& c :
             MessagesWindowLook::filtered(*store_->conversations, search_.toStdString())) {
            list.push_back({{"key", QString::number(c.id)},
                            {"title", fromUtf8(c.title())},
                            {"time", fromUtf8(labels().shortLabel(c.latest.date))},
                            {"snippet", fromUtf8(MessagesWindowLook::snippet(c))},
                            {"unread", MessagesWindowLook::isUnread(c)}});
        }
    }
    conversations_->update(std::move(list));

    const auto shown = shownConversation();
    QList<QVariantMap> rows;
    std::optional<int64_t> lastId;
    if (shown) {
        static const std::vector<SmsMessage> none;
        auto found = store_->threads->find(shown->id);
        const auto& thread = found == store_->threads->end() ? none : found->second;
        if (!thread.empty()) lastId = thread.back().id;
        for (const auto& row :
             ConversationLook::rows(thread, store_->pendingIn(shown->id), labels())) {
            QVariantMap map{{"key", fromUtf8(row.key)},
                            {"kind", QString::fromLatin1(kindName(row.kind))},
                            {"text", fromUtf8(row.text)},
                            {"incoming", false}};
            if (row.message) {
                map["incoming"] = row.message->isIncoming;
                map["tip"] = fromUtf8(labels().dateAndTime(row.message->date));
                QVariantList thumbnails;
                for (const auto& attachment : row.message->attachments)
                    thumbnails.push_back(
                        QVariantMap{{"key", QString::number(attachment.partId)},
                                    {"data", fromUtf8(attachment.thumbnail.value_or(""))}});
                map["thumbnails"] = thumbnails;
            }
            rows.push_back(std::move(map));
        }
    }
    messages_->update(std::move(rows));

    const QString key = shown ? QString::number(shown->id) : QString();
    const bool another = key != conversationKey_;
    conversationKey_ = key;
    Q_EMIT changed();
    if (another) Q_EMIT conversationKeyChanged();
    // A view just made for another conversation scrolls when it shows.
    if (shown && !another &&
        scroll_.changed(lastId, store_->pending->size()) == ConversationLook::Scroll::animate)
        Q_EMIT scrollToBottom(true);
}

void MessagesBridge::setSearch(const QString& search) {
    if (search == search_) return;
    search_ = search;
    Q_EMIT searchChanged();
    refreshAll();
}

QString MessagesBridge::conversationOrder() const {
    return conversations_->order();
}

QObject* MessagesBridge::conversations() const {
    return conversations_;
}
QObject* MessagesBridge::messages() const {
    return messages_;
}

QString MessagesBridge::selectedKey() const {
    return store_ && *store_->selected ? QString::number(**store_->selected) : QString();
}

bool MessagesBridge::hasPhone() const {
    return store_ && *store_->hasPhone;
}

bool MessagesBridge::overlayShown() const {
    return store_ ? MessagesWindowLook::overlay(*store_).has_value() : true;
}

bool MessagesBridge::overlaySpinner() const {
    auto overlay = store_ ? MessagesWindowLook::overlay(*store_) : std::nullopt;
    return overlay && overlay->spinner;
}

QString MessagesBridge::overlayText() const {
    static const MessagesStore none;
    auto overlay = MessagesWindowLook::overlay(store_ ? *store_ : none);
    return overlay ? fromUtf8(overlay->text) : QString();
}

QString MessagesBridge::emptyTitle() const {
    return fromUtf8(MessagesWindowLook::emptyDetail(hasPhone()).title);
}

QString MessagesBridge::emptyHint() const {
    return fromUtf8(MessagesWindowLook::emptyDetail(hasPhone()).hint.value_or(""));
}

QString MessagesBridge::title() const {
    auto shown = shownConversation();
    return shown ? fromUtf8(shown->title()) : QString();
}

QString MessagesBridge::subtitle() const {
    auto shown = shownConversation();
    return shown ? fromUtf8(ConversationLook::subtitle(*shown).value_or("")) : QString();
}

bool MessagesBridge::canCall() const {
    auto shown = shownConversation();
    return shown && ConversationLook::callTarget(*shown);
}

QString MessagesBridge::loadEarlierText() const {
    auto shown = shownConversation();
    return shown ? fromUtf8(ConversationLook::loadEarlierLabel(*store_, shown->id).value_or(""))
                 : QString();
}

bool MessagesBridge::threadSpinner() const {
    auto shown = shownConversation();
    return shown && ConversationLook::showsSpinner(*store_, shown->id);
}

bool MessagesBridge::showsDialer() const {
    return store_ && *store_->showsDialer;
}

void MessagesBridge::setShowsDialer(bool shown) {
    if (store_ && *store_->showsDialer != shown) store_->showsDialer = shown;
}

QVariantList MessagesBridge::pickerDevices() const {
    return phonepicker::devices(app_);
}

QString MessagesBridge::pickerTitle() const {
    return phonepicker::title(app_);
}

const std::vector<PhoneContact>& MessagesBridge::contacts() const {
    static const std::vector<PhoneContact> none;
    return store_ ? *store_->contacts : none;
}

void MessagesBridge::shown() {
    if (store_) MessagesWindowLook::shown(*store_);
}

void MessagesBridge::choose(const QString& key) {
    if (!store_) return;
    bool ok = false;
    const qlonglong id = key.toLongLong(&ok);
    MessagesWindowLook::choose(*store_, ok ? std::optional<int64_t>(id) : std::nullopt);
}

void MessagesBridge::loadEarlier() {
    if (auto shown = shownConversation()) store_->loadEarlier(shown->id);
}

void MessagesBridge::callConversation() {
    auto shown = shownConversation();
    auto target = shown ? ConversationLook::callTarget(*shown) : std::nullopt;
    if (target && dial) dial(target->number, target->name);
}

void MessagesBridge::conversationShown() {
    auto shown = shownConversation();
    if (!shown) return;
    auto found = store_->threads->find(shown->id);
    std::optional<int64_t> lastId;
    if (found != store_->threads->end() && !found->second.empty()) lastId = found->second.back().id;
    scroll_.shown(lastId, store_->pending->size());
    Q_EMIT scrollToBottom(false);
}

bool MessagesBridge::canSend(const QString& draft) const {
    return ConversationLook::canSend(hasPhone(), draft.toStdString());
}

bool MessagesBridge::send(const QString& draft) {
    auto shown = shownConversation();
    return shown && ConversationLook::send(*store_, *shown, draft.toStdString());
}

bool MessagesBridge::canSendNew(const QString& number, const QString& text) const {
    return MessageSheets::canSendNew(number.toStdString(), text.toStdString());
}

void MessagesBridge::sendNew(const QString& number, const QString& text) {
    std::weak_ptr<MessagesStore> weak = store_;
    MessageSheets::sendNew(
        [weak](std::string_view to, std::string_view body) {
            auto store = weak.lock();
            return store && store->compose(to, body);
        },
        number.toStdString(), text.toStdString());
}

bool MessagesBridge::canCallNumber(const QString& number) const {
    return MessageSheets::canCall(number.toStdString());
}

void MessagesBridge::call(const QString& number, const QString& name) {
    MessageSheets::call(dial, number.toStdString(),
                        name.isEmpty() ? std::nullopt : std::optional(name.toStdString()));
}

void MessagesBridge::pickerToggled(const QString& id, bool on) {
    phonepicker::toggled(app_, id, on);
}

}  // namespace pontil
