#pragma once

#include <QString>
#include <string>

namespace pontil {

// Says on the desktop why a program of Pontil's ends before it could do
// anything: started from a menu, at login or by a file manager, nobody reads
// its output. One notification on the session bus's notification server,
// named as Pontil's, waited for (5 s at most); nothing when there is no bus.
// A QCoreApplication must exist.
void showRefusalNotice(const QString& summary, const std::string& why);

}  // namespace pontil
