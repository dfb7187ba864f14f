import QtQuick
import Pontil.Ui
import Pontil.Panel

// The pairing prompt on a card, for the panel's focused device while it is
// not paired.
Card {
    id: card

    required property PanelBridge bridge
    property string deviceId

    padding: 20

    PairingPrompt {
        width: card.availableWidth
        bridge: card.bridge
        deviceId: card.deviceId
    }
}
