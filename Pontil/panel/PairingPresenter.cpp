#include "Pontil/panel/PairingPresenter.h"

#include <unicode/uchar.h>
#include <unicode/unistr.h>

#include "Pontil/panel/PanelModel.h"
#include "PontilKit/link/Device.h"

namespace pontil {

PairingPresenter::Face PairingPresenter::face(const PanelDevice& device) {
    if (device.pairState == PairState::requested)
        return {"Waiting for " + device.name,
                "Accept on " + place(device.type) + " if the code matches", true};
    return {"Pair with " + device.name + "?", "Same code on " + place(device.type) + "?", false};
}

std::string PairingPresenter::place(DeviceType type) {
    if (type.isComputer()) return "the other computer";
    if (type == DeviceType::tv) return "the TV";
    return "your phone";
}

PairingPresenter::CodeBoxes PairingPresenter::codeBoxes(const std::string& code) {
    CodeBoxes boxes;
    // By code point, so a code in any script keeps one box per character.
    const icu::UnicodeString text = icu::UnicodeString::fromUTF8(code);
    for (int32_t i = 0; i < text.length();) {
        const UChar32 c = text.char32At(i);
        const int32_t next = text.moveIndex32(i, 1);
        if (!u_isUWhiteSpace(c)) {
            std::string digit;
            text.tempSubStringBetween(i, next).toUTF8String(digit);
            boxes.digits.push_back(std::move(digit));
        }
        i = next;
    }
    boxes.half = (boxes.digits.size() + 1) / 2;
    boxes.accessibilityLabel = "Verification code " + code;
    return boxes;
}

void PairingPresenter::pair(PanelModel& model, const std::string& deviceId) {
    if (auto device = model.connectedDevice(deviceId)) device->accept();
}

void PairingPresenter::notNow(PanelModel& model, const std::string& deviceId) {
    if (auto device = model.connectedDevice(deviceId)) device->reject();
}

}  // namespace pontil
