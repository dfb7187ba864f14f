import QtQuick
import QtQuick.Templates as T
import Pontil.Ui

// The settings window's content, 680 by 480 points: the sidebar of sections
// on the left and the chosen section's pane on the right, where only the
// content scrolls. The section lives in the model's "settingsSection";
// `model` is the application model's adapter.
Rectangle {
    id: root

    property var model
    readonly property string section: root.model ? root.model.settingsSection : "general"
    readonly property var sections: root.model ? root.model.settingsSections : []

    implicitWidth: 680
    implicitHeight: 480
    width: 680
    height: 480
    color: Theme.panel

    // A new section fades in; the title, the pane and the sidebar's
    // highlight change together.
    onSectionChanged: {
        content.contentY = 0;
        page.show();
        fade.restart();
    }

    // The sidebar's arrows: the section after or before the focused row
    // (Tab may have moved the focus away from the shown one), the
    // keyboard's focus going with it.
    function step(at, by) {
        const to = Math.max(0, Math.min(root.sections.length - 1, at + by));
        if (to === at || !root.model)
            return;
        root.model.settingsSection = root.sections[to].raw;
        rows.itemAt(to).forceActiveFocus(Qt.TabFocusReason);
    }

    function titleOf(raw) {
        for (const entry of root.sections)
            if (entry.raw === raw)
                return entry.title;
        return "";
    }

    Column {
        id: sidebar
        objectName: "sidebar"
        x: 10
        y: 18
        width: 190 - 20
        spacing: 2

        Row {
            leftPadding: 8
            rightPadding: 8
            bottomPadding: 14
            spacing: 8

            AppGlyph {
                anchors.verticalCenter: parent.verticalCenter
                size: 22
            }
            Text {
                anchors.verticalCenter: parent.verticalCenter
                text: "Pontil"
                textFormat: Text.PlainText
                color: Theme.primary
                font.pixelSize: 14
                font.bold: true
                Accessible.role: Accessible.StaticText
                Accessible.name: text
            }
        }
        Repeater {
            id: rows
            model: root.sections

            SidebarRow {
                required property var modelData
                required property int index

                objectName: "sidebar-" + modelData.raw
                width: parent.width
                title: modelData.title
                sectionIcon: modelData.icon
                // Qt 6.4's qmllint does not follow ids into a delegate.
                // qmllint disable unqualified
                isSelected: modelData.raw === root.section
                onSelect: root.model.settingsSection = modelData.raw
                Keys.onUpPressed: root.step(index, -1)
                Keys.onDownPressed: root.step(index, 1)
                // qmllint enable unqualified
            }
        }
    }
    Rectangle {
        x: 190
        width: 1
        height: root.height
        color: Theme.border
    }
    Flickable {
        id: content
        objectName: "content"
        x: 191
        width: root.width - x
        height: root.height
        contentWidth: width
        contentHeight: stack.height + 48
        boundsBehavior: Flickable.StopAtBounds
        clip: true
        // A screen reader names the pane after its section, as the title
        // above it does.
        Accessible.role: Accessible.Pane
        Accessible.name: root.titleOf(root.section)

        T.ScrollBar.vertical: T.ScrollBar {
            id: scrollBar
            policy: T.ScrollBar.AlwaysOn
            visible: content.contentHeight > content.height
            implicitWidth: 8
            padding: 2

            contentItem: Rectangle {
                implicitWidth: 4
                radius: 2
                color: Theme.secondary
                opacity: 0.5
            }
        }

        Column {
            id: stack
            x: 24
            y: 24
            width: content.width - 48
            spacing: 18

            NumberAnimation on opacity {
                id: fade
                from: 0
                to: 1
                duration: 150
                running: false
                Component.onCompleted: Motion.easeOut(fade)
            }

            Text {
                objectName: "sectionTitle"
                text: root.titleOf(root.section)
                textFormat: Text.PlainText
                color: Theme.primary
                font.pixelSize: 22
                font.bold: true
                Accessible.role: Accessible.Heading
                Accessible.name: text
            }
            // Only the chosen pane exists. Its model is set before its
            // bindings first run.
            Loader {
                id: page
                objectName: "page"
                width: stack.width

                function show() {
                    const files = {
                        "notifications": "NotificationSettings.qml",
                        "sharing": "SharingSettings.qml",
                        "devices": "DeviceSettings.qml",
                        "about": "AboutSettings.qml"
                    };
                    page.setSource(files[root.section] || "GeneralSettings.qml", {
                            "model": root.model
                        });
                }

                Component.onCompleted: page.show()
            }
        }
    }
}
