import QtQuick
import QtQuick.Controls
import QtMultimedia
import Pontil.Ui
import Pontil.Media

// A previewed video, playing at once: its picture, and a bar with play and
// pause, the position and full screen. It pauses when it goes (stepping
// away, closing).
Item {
    id: root

    property string source
    readonly property MediaPlayer player: player
    // VideoOutput draws no picture in a window drawn in software: the
    // picture is drawn by an item of our own there.
    readonly property bool drawnInSoftware: GraphicsInfo.api === GraphicsInfo.Software

    MediaPlayer {
        id: player
        source: root.source
        videoOutput: root.drawnInSoftware ? picture : output
        audioOutput: AudioOutput {}
    }
    VideoOutput {
        id: output
        objectName: "videoOutput"
        anchors.fill: parent
        anchors.bottomMargin: 40
        visible: !root.drawnInSoftware
    }
    VideoPicture {
        id: picture
        objectName: "videoPicture"
        anchors.fill: output
        visible: root.drawnInSoftware
    }

    Row {
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        height: 32
        spacing: 10

        ViewerBarButton {
            objectName: "playButton"
            anchors.verticalCenter: parent.verticalCenter
            lucide: player.playbackState === MediaPlayer.PlayingState ? Lucide.Pause : Lucide.Play
            tip: player.playbackState === MediaPlayer.PlayingState ? "Pause" : "Play"
            onClicked: player.playbackState === MediaPlayer.PlayingState ? player.pause() : player.play()
        }
        Slider {
            objectName: "positionBar"
            anchors.verticalCenter: parent.verticalCenter
            width: parent.width - 120
            from: 0
            to: Math.max(1, player.duration) // qmllint disable
            value: player.position // qmllint disable
            Accessible.name: "Playback position"
            onMoved: player.setPosition(value)
        }
        ViewerBarButton {
            objectName: "fullScreenButton"
            anchors.verticalCenter: parent.verticalCenter
            // The arrows point in while the window fills the screen.
            lucide: root.Window.window && root.Window.window.visibility === Window.FullScreen ? Lucide.Minimize2 : Lucide.Maximize2
            tip: "Full screen"
            onClicked: {
                const w = root.Window.window;
                if (w)
                    w.visibility = w.visibility === Window.FullScreen ? Window.Windowed : Window.FullScreen;
            }
        }
    }

    Component.onCompleted: player.play()
    Component.onDestruction: player.pause()
}
