import QtQuick
import Pontil.Ui

// A battery level as a ring `size` points square with the percentage inside:
// a Theme.track circle, the level over it from the top clockwise in Theme.ok
// (Theme.warn when low and not charging), and while charging a lightning
// mark under the text. The ring is read as one element by its label. The
// colours follow the appearance unless a card that keeps one scheme sets
// them.
Item {
    id: root

    // Percent, or undefined when unknown.
    property var charge: undefined
    property bool isCharging: false
    property real size: 34
    property color textColor: Theme.primary
    property color trackColor: Theme.track
    property color okColor: Theme.ok
    property color warnColor: Theme.warn
    readonly property alias level: ring.level
    readonly property alias fraction: ring.fraction
    readonly property alias label: ring.label
    readonly property color color: ring.level === "warn" ? root.warnColor : root.okColor

    implicitWidth: size
    implicitHeight: size

    Accessible.role: Accessible.Indicator
    Accessible.name: ring.label

    BatteryRingState {
        id: ring
        charge: root.charge
        isCharging: root.isCharging
    }

    RingShape {
        anchors.fill: parent
        color: root.trackColor
        lineWidth: 4
        Accessible.ignored: true
    }
    RingShape {
        objectName: "level"
        anchors.fill: parent
        fraction: ring.fraction
        color: root.color
        lineWidth: 4
        roundCaps: true
        Accessible.ignored: true

        Behavior on fraction {
            NumberAnimation {
                id: ease
                duration: 600
                Component.onCompleted: Motion.easeInOut(ease)
            }
        }
    }
    Column {
        anchors.centerIn: parent
        spacing: 0

        Text {
            anchors.horizontalCenter: parent.horizontalCenter
            objectName: "percent"
            text: ring.text
            textFormat: Text.PlainText
            color: root.textColor
            font.pixelSize: 10
            font.bold: true
            Accessible.ignored: true
        }
        LucideIcon {
            objectName: "chargeMark"
            anchors.horizontalCenter: parent.horizontalCenter
            visible: root.isCharging
            icon: Lucide.Zap
            size: 7
            color: root.color
            Accessible.ignored: true
        }
    }
}
