#pragma once

#include <QDBusConnection>
#include <QDBusVirtualObject>
#include <QStringList>
#include <functional>
#include <map>
#include <string>

namespace pontil {

// One running application per session: the first instance owns the bus
// name and serves org.freedesktop.Application (Open takes URLs,
// ActivateAction the named actions) and any further interfaces added with
// serve(); a later instance hands its URLs to the first and ends once that
// one answered.
//
// Main thread only: the bus delivers calls on the thread that built it.
class SingleInstance final : public QDBusVirtualObject {
    Q_OBJECT
  public:
    static constexpr char kService[] = "com.varnholt.pontil";
    static constexpr char kPath[] = "/com/varnholt/pontil";
    static constexpr char kApplication[] = "org.freedesktop.Application";

    enum class Claim {
        owner,      // this instance serves the session
        forwarded,  // another instance took the URLs
        failed,     // another instance exists but did not answer
        alone,      // no session bus: this instance runs by itself
    };

    // A handler answers one call of its interface on `bus` (a reply, an
    // error, or later through a delayed reply).
    using Handler = std::function<void(const QDBusMessage& call, const QDBusConnection& bus)>;

    explicit SingleInstance(QDBusConnection bus = QDBusConnection::sessionBus());
    ~SingleInstance() override;

    // Claims the name; when another instance holds it, calls its Open with
    // `urls` (Activate when there are none), or its ActivateAction when an
    // `action` is named, and waits for the answer. `error` receives why a
    // claim failed.
    Claim claim(const QStringList& urls, QString* error = nullptr, const QString& action = {});

    // What Open and Activate do in the owner.
    std::function<void(const QStringList& urls)> onOpen;
    std::function<void()> onActivate;
    // What ActivateAction does: false for a name it does not know, which
    // the caller gets as an error.
    std::function<bool(const QString& action)> onAction;

    // Serves `interface` at kPath; `introspection` is its <interface> XML.
    void serve(const QString& interface, const QString& introspection, Handler handler);

    QString introspect(const QString& path) const override;
    bool handleMessage(const QDBusMessage& message, const QDBusConnection& connection) override;

  private:
    void answerApplication(const QDBusMessage& message, const QDBusConnection& connection);

    QDBusConnection bus_;
    bool registered_ = false;
    struct Served {
        QString introspection;
        Handler handler;
    };
    std::map<QString, Served> served_;
};

}  // namespace pontil
