import Pontil.Ui
import Pontil.Panel

// The first waiting PontDrop ask in the panel: the prompt on a card.
Card {
    id: root

    required property PanelSections sections
    readonly property var ask: root.sections.firstAsk

    padding: 20
    visible: root.ask.offerId !== undefined

    PontDropPrompt {
        objectName: "askPrompt"
        guardKey: root.ask.offerId ?? ""
        width: parent.width
        deviceType: root.ask.deviceType ?? ""
        name: root.ask.name ?? ""
        title: root.ask.title ?? ""
        pairing: root.ask.pairing ?? ""
        icon: root.ask.icon ?? Lucide.Link
        summary: root.ask.summary ?? ""
        detail: root.ask.detail ?? ""
        onAccepted: root.sections.answer(root.ask.offerId, true)
        onDeclined: root.sections.answer(root.ask.offerId, false)
    }
}
