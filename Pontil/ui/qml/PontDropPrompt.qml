import QtQuick
import Pontil.Ui

// Another device asks to PontDrop here: its picture in radar rings, who asks
// and whether it is paired, what it offers, and Decline and Accept. Accept
// is the default: Return presses it, but only once the user has made the
// window active, so a key meant for another program cannot accept.
Column {
    id: root

    property string deviceType
    // The asking device's name.
    property string name
    property string title
    // "Not paired", or empty.
    property string pairing
    // A Lucide icon: Link, Image or FileText.
    property int icon: Lucide.Link
    property string summary
    // The second line of the offer, or empty.
    property string detail
    // Off for still pictures.
    property bool pulsing: true

    // In a window of its own that a device brings up: the window takes no
    // keyboard until its guard opens.
    property bool holdsWindowFocus: false
    // Whose ask it shows: another ask shown in its place (the next one,
    // where the answered one was) is new content, seen afresh.
    property var guardKey

    signal accepted
    signal declined

    spacing: 16
    focus: true
    // A device brought it up: no click or key answers it before the user
    // has seen it, and no key before the user turned to it since.
    InputGuard {
        objectName: "inputGuard"
        key: root.guardKey
        holdsWindowFocus: root.holdsWindowFocus
        keysAfterTurn: true
    }
    Keys.onReturnPressed: event => {
        if (root.Window.active)
            root.accepted();
    }
    Keys.onEnterPressed: event => {
        if (root.Window.active)
            root.accepted();
    }

    RadarRings {
        anchors.horizontalCenter: parent.horizontalCenter
        size: 112
        pulsing: root.pulsing

        DeviceArt {
            anchors.centerIn: parent
            type: root.deviceType
            baseWidth: 22
            screen: Theme.screen
        }
    }
    Column {
        width: root.width
        spacing: 6

        Text {
            objectName: "title"
            width: parent.width
            horizontalAlignment: Text.AlignHCenter
            text: root.title
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            color: Theme.primary
            font.pixelSize: 17
            font.bold: true
        }
        Text {
            objectName: "pairing"
            width: parent.width
            horizontalAlignment: Text.AlignHCenter
            visible: root.pairing.length > 0
            text: root.pairing
            textFormat: Text.PlainText
            color: Theme.secondary
            font.pixelSize: 12
        }
    }
    Rectangle {
        width: root.width
        height: offer.implicitHeight + 20
        radius: 12
        color: Qt.rgba(Theme.thumb.r, Theme.thumb.g, Theme.thumb.b, 0.6 * Theme.thumb.a)

        Row {
            id: offer
            x: 10
            y: 10
            width: parent.width - 20
            spacing: 12

            Rectangle {
                anchors.verticalCenter: parent.verticalCenter
                width: 40
                height: 40
                radius: 10
                color: Theme.tint

                LucideIcon {
                    objectName: "offerIcon"
                    anchors.centerIn: parent
                    icon: root.icon
                    size: 16
                    weight: Font.DemiBold
                    color: Theme.accent
                }
            }
            Column {
                anchors.verticalCenter: parent.verticalCenter
                width: offer.width - 40 - offer.spacing
                spacing: 2

                Text {
                    objectName: "summary"
                    width: parent.width
                    text: root.summary
                    textFormat: Text.PlainText
                    wrapMode: Text.Wrap
                    maximumLineCount: 2
                    elide: Text.ElideRight
                    color: Theme.primary
                    font.pixelSize: 13
                    font.weight: Font.DemiBold
                }
                Text {
                    objectName: "detail"
                    width: parent.width
                    visible: root.detail.length > 0
                    text: root.detail
                    textFormat: Text.PlainText
                    elide: Text.ElideRight
                    color: Theme.secondary
                    font.pixelSize: 11
                }
            }
        }
    }
    Row {
        width: root.width
        spacing: 8

        PillStyle {
            objectName: "decline"
            width: (root.width - 8) / 2
            text: "Decline"
            onClicked: root.declined()
        }
        PillStyle {
            objectName: "accept"
            width: (root.width - 8) / 2
            text: "Accept"
            prominent: true
            onClicked: root.accepted()
        }
    }
}
