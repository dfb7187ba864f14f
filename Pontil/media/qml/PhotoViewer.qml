import QtQuick
import QtQuick.Controls
import Pontil.Ui
import Pontil.Media

// The viewed photo at full size over the photos window: the preview (a
// zoomable image or a video), the thumbnail under a notice while it comes
// or after it failed, the previous and next buttons, and the top bar with
// close, the name and date, and Download. Dark whatever the desktop's
// scheme. Its state is the store's, bar the image's zoom and pan.
Item {
    id: root

    required property PhotosBridge bridge
    readonly property var photo: bridge.viewed
    readonly property bool shown: photo.id !== undefined

    focus: shown
    onShownChanged: if (shown) forceActiveFocus()
    // Holding the keys, the viewer is what a screen reader meets: it says
    // which photo, as the top bar does.
    Accessible.role: Accessible.Dialog
    Accessible.name: root.photo.name ?? ""
    Accessible.description: root.photo.date ?? ""

    // The viewer itself is no stop of Tab: from it Tab reaches its first
    // button and Shift+Tab its last; its buttons then lead on.
    Keys.onTabPressed: closeButton.forceActiveFocus(Qt.TabFocusReason) // qmllint disable
    Keys.onBacktabPressed: download.forceActiveFocus(Qt.BacktabFocusReason) // qmllint disable
    Keys.onPressed: event => {
        if (!root.shown || event.modifiers !== Qt.NoModifier)
            return;
        if (event.key === Qt.Key_Escape) {
            root.bridge.close();
            event.accepted = true;
        } else if (event.key === Qt.Key_Left) {
            // A disabled button does not answer its key either.
            if (root.photo.canPrevious)
                root.bridge.step(-1);
            event.accepted = true;
        } else if (event.key === Qt.Key_Right) {
            if (root.photo.canNext)
                root.bridge.step(1);
            event.accepted = true;
        }
    }

    Rectangle {
        anchors.fill: parent
        color: "black"
        opacity: 0.94
    }
    // Clicks stay with the viewer.
    MouseArea {
        anchors.fill: parent
        acceptedButtons: Qt.AllButtons // qmllint disable
        onWheel: wheel => wheel.accepted = true
    }

    Item {
        id: media

        objectName: "media"
        anchors.fill: parent
        anchors.leftMargin: 64
        anchors.rightMargin: 64
        anchors.topMargin: 56
        anchors.bottomMargin: 56

        // Waiting or failed: the thumbnail, soft while waiting, and the notice.
        Item {
            objectName: "notice"
            anchors.fill: parent
            visible: root.shown && (root.photo.state === "waiting" || root.photo.state === "failed")

            Image {
                objectName: "noticeThumbnail"
                anchors.fill: parent
                visible: (root.photo.thumbnail ?? "") !== ""
                source: root.photo.thumbnail ?? ""
                fillMode: Image.PreserveAspectFit
                opacity: 0.8
                // A small decode scaled up stands in for the blur.
                sourceSize.width: root.photo.blur > 0 ? 24 : 0 // qmllint disable
                smooth: true
            }
            Rectangle {
                anchors.centerIn: parent
                width: noticeColumn.implicitWidth + 36
                height: noticeColumn.implicitHeight + 36
                radius: 14
                color: Qt.rgba(0.12, 0.12, 0.12, 0.85)

                Column {
                    id: noticeColumn
                    anchors.centerIn: parent
                    spacing: 10

                    BusyIndicator {
                        anchors.horizontalCenter: parent.horizontalCenter
                        visible: root.photo.state === "waiting"
                        running: visible
                        implicitWidth: 24
                        implicitHeight: 24
                    }
                    LucideIcon {
                        anchors.horizontalCenter: parent.horizontalCenter
                        visible: root.photo.state === "failed"
                        icon: Lucide.TriangleAlert
                        size: 26
                        weight: Font.Light
                        color: "white"
                    }
                    Text {
                        objectName: "noticeText"
                        anchors.horizontalCenter: parent.horizontalCenter
                        text: root.photo.notice ?? ""
                        Accessible.role: Accessible.StaticText
                        Accessible.name: text
                        color: root.photo.state === "failed" ? "white" : "#c8c8c8"
                        font.pixelSize: 13
                    }
                    PushButton {
                        objectName: "tryAgain"
                        anchors.horizontalCenter: parent.horizontalCenter
                        visible: root.photo.state === "failed"
                        text: "Try again"
                        onClicked: root.bridge.retry()
                    }
                }
            }
        }

        Loader {
            objectName: "imagePreview"
            anchors.fill: parent
            active: root.shown && root.photo.state === "image"
            sourceComponent: ImagePreview {
                // qmllint disable unqualified
                preview: root.photo.preview
                placeholder: root.photo.thumbnail
                photoId: root.photo.id
                // qmllint enable unqualified
            }
        }
        Loader {
            objectName: "videoPreview"
            anchors.fill: parent
            active: root.shown && root.photo.state === "video"
            sourceComponent: VideoPreview {
                source: root.photo.preview // qmllint disable unqualified
            }
        }
    }

    ViewerRoundButton {
        objectName: "previousButton"
        anchors.left: parent.left
        anchors.leftMargin: 14
        anchors.verticalCenter: parent.verticalCenter
        lucide: Lucide.ChevronLeft
        tip: "Previous"
        enabled: root.photo.canPrevious === true
        onClicked: root.bridge.step(-1)
    }
    ViewerRoundButton {
        objectName: "nextButton"
        anchors.right: parent.right
        anchors.rightMargin: 14
        anchors.verticalCenter: parent.verticalCenter
        lucide: Lucide.ChevronRight
        tip: "Next"
        enabled: root.photo.canNext === true
        onClicked: root.bridge.step(1)
    }

    Rectangle {
        id: topBar

        anchors.left: parent.left
        anchors.right: parent.right
        anchors.top: parent.top
        height: 52
        color: Qt.rgba(0.1, 0.1, 0.1, 0.8)

        Row {
            anchors.left: parent.left
            anchors.right: parent.right
            anchors.verticalCenter: parent.verticalCenter
            anchors.leftMargin: 14
            anchors.rightMargin: 14
            spacing: 12

            ViewerBarButton {
                id: closeButton
                objectName: "closeButton"
                anchors.verticalCenter: parent.verticalCenter
                lucide: Lucide.X
                tip: "Close (Esc)"
                onClicked: root.bridge.close()
            }
            Column {
                anchors.verticalCenter: parent.verticalCenter
                width: topBar.width - 28 - 12 * 3 - 30 - download.width - spinner.width
                spacing: 1
                Text {
                    objectName: "photoName"
                    width: parent.width
                    text: root.photo.name ?? ""
                    color: "white"
                    font.pixelSize: 13
                    font.weight: Font.DemiBold
                    elide: Text.ElideRight
                    maximumLineCount: 1
                }
                Text {
                    objectName: "photoDate"
                    text: root.photo.date ?? ""
                    color: "#a0a0a0"
                    font.pixelSize: 11
                }
            }
            BusyIndicator {
                id: spinner
                objectName: "downloadSpinner"
                anchors.verticalCenter: parent.verticalCenter
                visible: root.photo.downloading === true
                running: visible
                implicitWidth: visible ? 18 : 0
                implicitHeight: 18
            }
            ViewerBarButton {
                id: download
                objectName: "downloadButton"
                anchors.verticalCenter: parent.verticalCenter
                lucide: Lucide.Download
                text: "Download"
                tip: "Save to Downloads"
                enabled: root.photo.canDownload === true
                onClicked: root.bridge.downloadViewed()
            }
        }
    }
}
