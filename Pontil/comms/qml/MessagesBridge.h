#pragma once

#include <QtQml/qqmlregistration.h>

#include <QObject>
#include <QQmlParserStatus>
#include <QString>
#include <QVariantList>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "Pontil/comms/ConversationLook.h"
#include "Pontil/comms/MessagesStore.h"

namespace pontil {

class AppModel;
class MessageRows;

// The messages window's view of the messages store and of the model's
// phones: the sidebar's rows under the search, the overlay and empty state,
// the chosen conversation's header and rows, the toolbar and the sheets'
// actions, all decided by MessagesWindowLook, ConversationLook and
// MessageSheets. The window sets `model` (the ModelAdapter); the bridge
// then follows the store the model owns. Main thread only.
class MessagesBridge : public QObject, public QQmlParserStatus {
    Q_OBJECT
    QML_ELEMENT
    Q_INTERFACES(QQmlParserStatus)

    Q_PROPERTY(QObject* model READ model WRITE setModel NOTIFY modelChanged)
    Q_PROPERTY(QString search READ search WRITE setSearch NOTIFY searchChanged)
    // The sidebar's rows: {key, title, time, snippet, unread} each.
    Q_PROPERTY(QObject* conversations READ conversations CONSTANT)
    Q_PROPERTY(QString selectedKey READ selectedKey NOTIFY changed)
    // The listed conversations' keys top to bottom, one a line.
    Q_PROPERTY(QString conversationOrder READ conversationOrder NOTIFY changed)
    Q_PROPERTY(bool hasPhone READ hasPhone NOTIFY changed)
    Q_PROPERTY(bool overlayShown READ overlayShown NOTIFY changed)
    Q_PROPERTY(bool overlaySpinner READ overlaySpinner NOTIFY changed)
    Q_PROPERTY(QString overlayText READ overlayText NOTIFY changed)
    Q_PROPERTY(QString emptyTitle READ emptyTitle NOTIFY changed)
    Q_PROPERTY(QString emptyHint READ emptyHint NOTIFY changed)
    // The shown conversation's id; empty for the empty state. Changes only
    // when another conversation is shown.
    Q_PROPERTY(QString conversationKey READ conversationKey NOTIFY conversationKeyChanged)
    Q_PROPERTY(QString title READ title NOTIFY changed)
    Q_PROPERTY(QString subtitle READ subtitle NOTIFY changed)
    Q_PROPERTY(bool canCall READ canCall NOTIFY changed)
    // The conversation's rows: {key, kind ("separator", "message",
    // "pending"), text, incoming, tip, thumbnails [{key, data}]}.
    Q_PROPERTY(QObject* messages READ messages CONSTANT)
    Q_PROPERTY(QString loadEarlierText READ loadEarlierText NOTIFY changed)
    Q_PROPERTY(bool threadSpinner READ threadSpinner NOTIFY changed)
    Q_PROPERTY(bool showsDialer READ showsDialer WRITE setShowsDialer NOTIFY changed)
    Q_PROPERTY(QVariantList pickerDevices READ pickerDevices NOTIFY changed)
    Q_PROPERTY(QString pickerTitle READ pickerTitle NOTIFY changed)

  public:
    explicit MessagesBridge(QObject* parent = nullptr);
    ~MessagesBridge() override;

    // For tests that hold a store of their own; dialling and the picker then
    // go nowhere unless `dial` is set.
    void setStore(std::shared_ptr<MessagesStore> store);
    std::function<void(const std::string&, const std::optional<std::string>&)> dial;
    // The calendar and locale of the labels; the user's unless a test sets
    // one before the store.
    const MessageTime* time = nullptr;

    QObject* model() const { return adapter_; }
    void setModel(QObject* adapter);
    QString search() const { return search_; }
    void setSearch(const QString& search);
    QObject* conversations() const;
    QString selectedKey() const;
    QString conversationOrder() const;
    bool hasPhone() const;
    bool overlayShown() const;
    bool overlaySpinner() const;
    QString overlayText() const;
    QString emptyTitle() const;
    QString emptyHint() const;
    QString conversationKey() const { return conversationKey_; }
    QString title() const;
    QString subtitle() const;
    bool canCall() const;
    QObject* messages() const;
    QString loadEarlierText() const;
    bool threadSpinner() const;
    bool showsDialer() const;
    void setShowsDialer(bool shown);
    QVariantList pickerDevices() const;
    QString pickerTitle() const;
    const std::vector<PhoneContact>& contacts() const;

    // The window came on screen.
    Q_INVOKABLE void shown();
    // The list's selection: a row's key, or empty for none.
    Q_INVOKABLE void choose(const QString& key);
    Q_INVOKABLE void loadEarlier();
    Q_INVOKABLE void callConversation();
    // The conversation view came on screen (scrolls at once).
    Q_INVOKABLE void conversationShown();
    Q_INVOKABLE bool canSend(const QString& draft) const;
    // True when the draft is to be emptied.
    Q_INVOKABLE bool send(const QString& draft);
    Q_INVOKABLE bool canSendNew(const QString& number, const QString& text) const;
    Q_INVOKABLE void sendNew(const QString& number, const QString& text);
    Q_INVOKABLE bool canCallNumber(const QString& number) const;
    Q_INVOKABLE void call(const QString& number, const QString& name);
    Q_INVOKABLE void pickerToggled(const QString& id, bool on);

    void classBegin() override {}
    void componentComplete() override;

  Q_SIGNALS:
    void modelChanged();
    void searchChanged();
    void changed();
    void conversationKeyChanged();
    // The conversation list goes to its bottom marker.
    void scrollToBottom(bool animated);

  private:
    void follow();
    void unfollow();
    void refreshAll();
    std::optional<Conversation> shownConversation() const;
    const MessageTime& labels() const;

    QObject* adapter_ = nullptr;
    std::shared_ptr<AppModel> app_;
    std::shared_ptr<MessagesStore> store_;
    QString search_;
    QString conversationKey_;
    MessageRows* conversations_;
    MessageRows* messages_;
    ConversationLook::ScrollFollower scroll_;
    std::vector<std::function<void()>> unfollow_;
};

}  // namespace pontil
