import QtQuick
import Pontil.Ui

// Everything the component library draws, on one sheet for review: all line
// icons at two weights, the mark and the app glyph at several sizes, the
// status-bar picture, the surfaces, the device pictures, battery rings,
// signal bars, a row of chips, the request window's content and the palette,
// in the current appearance.
GlassBackdrop {
    id: sheet

    readonly property var paletteNames: ["accent", "accentStrong", "onAccent", "tint", "ok",
        "okTint", "warn", "panel", "card", "thumb", "track", "device", "screen", "border",
        "dash", "primary", "secondary"]

    width: 980
    height: column.implicitHeight + 48

    Column {
        id: column
        x: 24
        y: 24
        width: sheet.width - 48
        spacing: 14

        Text {
            text: "Pontil Ui \u2014 " + (Theme.appearance === Theme.Dark ? "dark" : "light")
            color: Theme.primary
            font.pixelSize: 20
            font.bold: true
        }

        Text {
            text: "Line icons: regular and bold at 24, regular at 16"
            color: Theme.secondary
            font.pixelSize: 12
        }
        Grid {
            columns: 8
            spacing: 8

            Repeater {
                model: 75

                Card {
                    id: cell
                    required property int index
                    padding: 6
                    width: 109

                    Column {
                        spacing: 4
                        Row {
                            spacing: 6
                            LucideIcon {
                                id: first
                                icon: cell.index
                                size: 24
                                color: Theme.accent
                            }
                            LucideIcon {
                                icon: cell.index
                                size: 24
                                weight: Font.Bold
                            }
                            LucideIcon {
                                anchors.bottom: parent.bottom
                                icon: cell.index
                                size: 16
                            }
                        }
                        Text {
                            text: first.name
                            color: Theme.secondary
                            font.pixelSize: 9
                        }
                    }
                }
            }
        }

        Text {
            text: "Mark at 16, 34, 64 and 128; status picture (10 \u00d7 16) at 1\u00d7 and 4\u00d7; app glyph at 22, 52 and 128"
            color: Theme.secondary
            font.pixelSize: 12
        }
        Row {
            spacing: 18

            Repeater {
                model: [16, 34, 64, 128]

                PontilMark {
                    required property int modelData
                    anchors.bottom: parent.bottom
                    width: modelData
                    height: modelData
                }
            }
            Repeater {
                model: [1, 4]

                // The status picture: the mark in the 16-point square at the top of
                // a 10 x 16 image, cut to the image.
                Rectangle {
                    id: statusImage
                    required property int modelData
                    anchors.bottom: parent.bottom
                    width: 10 * modelData
                    height: 16 * modelData
                    color: Theme.thumb
                    clip: true

                    PontilMark {
                        x: -3 * statusImage.modelData
                        width: 16 * statusImage.modelData
                        height: 16 * statusImage.modelData
                        fill: Theme.primary
                    }
                }
            }
            Repeater {
                model: [22, 52, 128]

                AppGlyph {
                    required property int modelData
                    anchors.bottom: parent.bottom
                    size: modelData
                }
            }
        }

        Text {
            text: "Surfaces: cards (padding 14 and 0), tinted, gold and thumb fills, a chip"
            color: Theme.secondary
            font.pixelSize: 12
        }
        Row {
            spacing: 14

            Card {
                padding: 14
                LucideLabel {
                    text: "Card, padding 14"
                    icon: Lucide.Smartphone
                }
            }
            Card {
                Text {
                    text: "Card, padding 0"
                    color: Theme.primary
                }
            }
            Item {
                width: 150
                height: 48
                GlassSurface {
                    anchors.fill: parent
                    cornerRadius: 12
                    tint: Theme.tint
                }
                LucideLabel {
                    anchors.centerIn: parent
                    text: "Tinted"
                    icon: Lucide.BellRing
                    color: Theme.accentStrong
                }
            }
            Item {
                width: 150
                height: 48
                GlassSurface {
                    anchors.fill: parent
                    cornerRadius: 18
                    fallback: Theme.gold
                }
                LucideLabel {
                    anchors.centerIn: parent
                    text: "Gold"
                    icon: Lucide.Zap
                    color: "white"
                }
            }
            Item {
                width: 120
                height: 48
                GlassSurface {
                    anchors.fill: parent
                    cornerRadius: 10
                    fallback: Theme.thumb
                }
                LucideLabel {
                    anchors.centerIn: parent
                    text: "Thumb"
                    icon: Lucide.Keyboard
                }
            }
            Item {
                width: 96
                height: 26
                GlassSurface {
                    anchors.fill: parent
                    cornerRadius: 13
                    tint: Theme.okTint
                }
                LucideLabel {
                    anchors.centerIn: parent
                    text: "Paired"
                    icon: Lucide.BadgeCheck
                    size: 14
                    color: Theme.ok
                }
            }
        }

        Text {
            text: "Devices at base width 40 (desktop, laptop, phone, tablet, TV), screens in accent and screen; a phone 20 wide"
            color: Theme.secondary
            font.pixelSize: 12
        }
        Row {
            spacing: 18

            Repeater {
                model: ["desktop", "laptop", "phone", "tablet", "tv"]

                DeviceArt {
                    required property string modelData
                    required property int index
                    anchors.bottom: parent.bottom
                    type: modelData
                    baseWidth: 40
                    screen: index % 2 === 0 ? Theme.accent : Theme.screen
                }
            }
            PhoneArt {
                anchors.bottom: parent.bottom
                bodyWidth: 20
                screen: Theme.accent
            }
        }

        Text {
            text: "Battery rings: unknown, unknown charging, 0, 15, 16, 15 charging, 64, 100, 120, \u22125"
            color: Theme.secondary
            font.pixelSize: 12
        }
        Row {
            spacing: 14

            Repeater {
                model: [{"c": undefined, "z": false}, {"c": undefined, "z": true},
                    {"c": 0, "z": false}, {"c": 15, "z": false}, {"c": 16, "z": false},
                    {"c": 15, "z": true}, {"c": 64, "z": false}, {"c": 100, "z": true},
                    {"c": 120, "z": false}, {"c": -5, "z": false}]

                BatteryRing {
                    required property var modelData
                    charge: modelData.c
                    isCharging: modelData.z
                    size: 38
                }
            }
        }

        Text {
            text: "Signal bars: strength 0 to 4 on 4G, 3 on an unknown network, 5 on 5G"
            color: Theme.secondary
            font.pixelSize: 12
        }
        Row {
            spacing: 18

            Repeater {
                model: [0, 1, 2, 3, 4]

                SignalBars {
                    required property int modelData
                    strength: modelData
                    generation: "4G"
                    size: 14
                }
            }
            SignalBars {
                strength: 3
                size: 14
            }
            SignalBars {
                strength: 5
                generation: "5G"
                size: 14
            }
        }

        Text {
            text: "Chips in a flow row 300 wide, spacing 6 and 6; the request window's content"
            color: Theme.secondary
            font.pixelSize: 12
        }
        Row {
            spacing: 24

            FlowRow {
                width: 300
                spacing: 6
                lineSpacing: 6

                Repeater {
                    model: ["Paired", "Wi-Fi", "Charging", "Notifications", "Clipboard synced",
                        "Nearby"]

                    Item {
                        id: chip
                        required property string modelData
                        implicitWidth: label.implicitWidth + 20
                        implicitHeight: 26

                        GlassSurface {
                            anchors.fill: parent
                            cornerRadius: 13
                            tint: Theme.okTint
                        }
                        Text {
                            id: label
                            anchors.centerIn: parent
                            text: chip.modelData
                            color: Theme.ok
                            font.pixelSize: 12
                        }
                    }
                }
            }
            RequestWindow {
                width: 340
                height: implicitHeight
                fitsWindow: false

                PairingPrompt {
                    width: parent.width
                    deviceType: "phone"
                    title: "Pair with Ada's Phone?"
                    hint: "Same code on your phone?"
                    hasCode: true
                    digits: ["4", "F", "2", "A", "9", "C", "1", "E"]
                    half: 4
                    codeLabel: "Verification code 4F2A9C1E"
                }
            }
        }

        Text {
            text: "Palette"
            color: Theme.secondary
            font.pixelSize: 12
        }
        Flow {
            width: parent.width
            spacing: 8

            Repeater {
                model: sheet.paletteNames

                Column {
                    id: swatch
                    required property string modelData
                    spacing: 3

                    GlassSurface {
                        width: 46
                        height: 30
                        cornerRadius: 7
                        tint: Theme[swatch.modelData]
                    }
                    Text {
                        text: swatch.modelData
                        color: Theme.secondary
                        font.pixelSize: 9
                    }
                }
            }
        }
    }
}
