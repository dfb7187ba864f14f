#pragma once

#include <QtQml/qqmlregistration.h>

#include <QObject>

#include "Pontil/ui/Lucide.h"

namespace pontil {

// The icon set as a QML enumeration, `Lucide.ArrowLeft` ... `Lucide.Zap`: the
// Lucide names in upper camel case, with the same indices as pontil::Lucide.
namespace LucideQml {
Q_NAMESPACE
QML_NAMED_ELEMENT(Lucide)

enum Icon {
    ArrowDownToLine,
    ArrowLeft,
    ArrowUp,
    AudioLines,
    BadgeCheck,
    Bell,
    BellOff,
    BellRing,
    Cast,
    Check,
    ChevronDown,
    ChevronLeft,
    ChevronRight,
    ChevronUp,
    Circle,
    CircleArrowDown,
    CircleCheck,
    CirclePause,
    CircleX,
    Clipboard,
    Copy,
    CornerDownLeft,
    Delete,
    Download,
    Ellipsis,
    Eye,
    File,
    FileArchive,
    FileText,
    FileUp,
    Film,
    FolderOpen,
    Gamepad2,
    Hand,
    Hash,
    Headphones,
    House,
    Image,
    Images,
    Keyboard,
    Laptop,
    Link,
    Lock,
    MapPin,
    Maximize2,
    MessageSquare,
    MessagesSquare,
    Mic,
    MicOff,
    Minimize2,
    Monitor,
    MousePointer2,
    Music,
    Network,
    Pause,
    Phone,
    PhoneOff,
    Play,
    Radar,
    Radio,
    RotateCw,
    ScreenShare,
    Send,
    Settings,
    SkipBack,
    SkipForward,
    Smartphone,
    SquarePen,
    Tablet,
    TriangleAlert,
    Tv,
    Unplug,
    Video,
    Volume1,
    Volume2,
    VolumeX,
    Wifi,
    X,
    Zap
};
Q_ENUM_NS(Icon)

static_assert(int(ArrowDownToLine) == int(Lucide::arrowDownToLine) &&
              int(Delete) == int(Lucide::delete_) && int(Pause) == int(Lucide::pause) &&
              int(Zap) == int(Lucide::zap) && int(Zap) + 1 == Lucide::count);

inline Lucide toLucide(Icon icon) {
    return Lucide::fromIndex(icon).value_or(Lucide::circle);
}
inline Icon fromLucide(Lucide icon) {
    return static_cast<Icon>(icon.index());
}

}  // namespace LucideQml
}  // namespace pontil
