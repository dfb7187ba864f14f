import Pontil.Ui
import Pontil.Panel

// The pairing prompt on a card, for the panel's focused device while it is
// not paired: the prompt drawn from the bridge, its answers sent to it.
Card {
    id: card

    required property PanelBridge bridge
    property string deviceId
    readonly property var device: bridge.revision >= 0 ? bridge.device(deviceId) : ({})
    readonly property var face: bridge.revision >= 0 ? bridge.pairingFace(deviceId) : ({})
    readonly property var boxes: bridge.codeBoxes(device.code ?? "")

    padding: 20

    PairingPrompt {
        objectName: "prompt"
        width: card.availableWidth
        guardKey: card.deviceId
        deviceType: card.device.type ?? "phone"
        computerType: card.bridge.computerType
        title: card.face.title ?? ""
        hint: card.face.hint ?? ""
        waits: card.face.waits === true
        hasCode: typeof card.device.code === "string"
        digits: card.boxes.digits
        half: card.boxes.half
        codeLabel: card.boxes.label
        onAccepted: card.bridge.pair(card.deviceId)
        onDeclined: card.bridge.notNow(card.deviceId)
    }
}
