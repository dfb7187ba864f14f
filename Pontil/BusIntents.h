#pragma once

#include <QDBusConnection>
#include <QDBusMessage>
#include <QString>
#include <memory>

#include "Pontil/core/AppIntents.h"

namespace pontil {

// The application's intents on the session bus, as the interface
// com.varnholt.pontil.Intents: Ring, SendClipboard, SendText, SendFiles,
// Mirror and GetBattery, each with a phone id last (empty: the primary
// device), and Entities / EntitiesFor listing the devices a phone id may
// name. Failures are the errors com.varnholt.pontil.Error.NoPhone,
// .NoBattery and .Files with the user's text. Nothing else: no pairing.
//
// Main thread only (the thread the bus connection delivers on).
class BusIntents {
  public:
    static constexpr char kInterface[] = "com.varnholt.pontil.Intents";
    static constexpr char kNoPhone[] = "com.varnholt.pontil.Error.NoPhone";
    static constexpr char kNoBattery[] = "com.varnholt.pontil.Error.NoBattery";
    static constexpr char kFiles[] = "com.varnholt.pontil.Error.Files";

    explicit BusIntents(std::shared_ptr<AppIntents> intents);

    // The <interface> element for introspection.
    static QString introspection();
    // Answers one call of kInterface.
    void handle(const QDBusMessage& call, const QDBusConnection& bus) const;

  private:
    std::shared_ptr<AppIntents> intents_;
};

}  // namespace pontil
