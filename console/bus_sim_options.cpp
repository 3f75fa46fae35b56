// The simulated bus's options: each device's kind, type, version, timing
// and fault, and the checks that they agree.
#include "console/bus_sim_options.h"

#include <cstring>

#include "console/bus.h"
#include "console/options.h"
#include "devicelink/identifiers.h"

// Filled option by option as ParseBusOption matches them. The vectors only grow, so a second
// --more-devices, --fault or --shift adds to the first instead of replacing it.
SimOptions gSim;

namespace {

// The bound for --reply-delay, --erase-delay and --operator-ms.
constexpr uint32_t DELAY_MAX_MS = 10000;
// The bound for --restart-delay, --plug-in-after, a --more-devices item's +MS and a shift unit's
// early=.
constexpr uint32_t RESTART_DELAY_MAX_MS = 600000;
// Devices after the first: as many as the program searches, with the first.
constexpr size_t MORE_DEVICES_MAX = MAX_DEVICES_SEARCHED - 1;
// Checked after a whole --shift list is parsed, against every unit gathered so far.
constexpr size_t SHIFT_UNITS_MAX = 1000;

// KIND:N, or KIND:N@D for device D's own Nth packet.
bool ParseFault(const char* text, FaultOption* fault) {
    // Splits at the first colon: "missing-reply:30@2" gives the name "missing-reply" and the
    // number text "30@2".
    const char* colon = std::strchr(text, ':');
    if (!colon) return false;
    const std::string name(text, colon);
    std::string number(colon + 1);
    // With no @D the fault counts packets on the whole bus.
    fault->device = -1;
    const size_t at = number.find('@');
    if (at != std::string::npos) {
        uint32_t device = 0;
        // Only the range is checked here. Whether device D exists is left to BusOptionsAgree,
        // since --more-devices may come later on the line.
        if (!ParseConsoleNumber(number.c_str() + at + 1, MORE_DEVICES_MAX, &device)) return false;
        fault->device = static_cast<int>(device);
        number.resize(at);
    }
    // Packets count from 1, so 0 is refused; the number is parsed before the name is looked up.
    if (!ParseConsoleNumber(number.c_str(), 0xFFFFFFFFu, &fault->packet) || fault->packet == 0) return false;
    for (SimFaultKind kind : SIM_FAULT_KINDS) {
        if (name == SimFaultName(kind)) {
            fault->kind = kind;
            // A device count asks the bus, not a device.
            return kind != SimFaultKind::FailCount || fault->device < 0;
        }
    }
    // No kind has this name.
    return false;
}

// TYPE[:VERSION] of a device listed, e.g. "0x84:2.00"; what is not given
// stays as it was.
bool ParseTypeAndVersion(const std::string& text, int* deviceType, int* installed) {
    // With no colon, substr(0, npos) is the whole text and only the type is set.
    const size_t colon = text.find(':');
    uint32_t type = 0;
    if (!ParseConsoleNumber(text.substr(0, colon).c_str(), 0xFF, &type)) return false;
    *deviceType = static_cast<int>(type);
    if (colon == std::string::npos) return true;
    uint16_t version = 0;
    if (!ParseConsoleVersion(text.substr(colon + 1).c_str(), &version)) return false;
    *installed = version;
    return true;
}

// KIND[:TYPE[:VERSION]][+MS], e.g. "bootloader:0x84:2.00" or "bootloader+200".
bool ParseExtra(const std::string& listed) {
    // Starts as an application with the first device's type and version, attached from the start.
    ExtraDevice extra{ExtraKind::Application, -1, -1, 0};
    std::string item = listed;
    // The +MS is split off before the colons: "bootloader:0x84:2.00+300" gives 300 ms and
    // "bootloader:0x84:2.00". +0 is refused, because 0 means attached from the start.
    const size_t plus = item.find('+');
    if (plus != std::string::npos) {
        if (!ParseConsoleNumber(item.c_str() + plus + 1, RESTART_DELAY_MAX_MS, &extra.arrivesAfterMs) ||
            extra.arrivesAfterMs == 0)
            return false;
        item.resize(plus);
    }
    const size_t colon = item.find(':');
    const std::string kind = item.substr(0, colon);
    if (kind == "bootloader") {
        extra.kind = ExtraKind::Bootloader;
    } else if (kind == "unknown") {
        extra.kind = ExtraKind::Unknown;
    } else if (kind != "application") {
        return false;
    }
    if (colon != std::string::npos && !ParseTypeAndVersion(item.substr(colon + 1), &extra.deviceType, &extra.installed))
        return false;
    // Appended only once the item is fully parsed. Items earlier in the same list stay appended
    // when a later one is refused, and the option then fails.
    gSim.more.push_back(extra);
    return true;
}

// Calls `item` with each comma-separated part of `text`; false at the first
// part it refuses.
template <typename Item>
bool ForEachListed(const char* text, Item item) {
    // "a,b" calls item("a") then item("b"). Empty text, or a trailing comma as in "a,", hands an
    // empty part to the item parser, and each parser here refuses it.
    const std::string list = text;
    size_t start = 0;
    while (start <= list.size()) {
        const size_t comma = list.find(',', start);
        if (!item(list.substr(start, comma == std::string::npos ? std::string::npos : comma - start))) return false;
        if (comma == std::string::npos) break;
        start = comma + 1;
    }
    return true;
}

bool ParseFaults(const char* text) {
    // Each part gets a zeroed FaultOption, which ParseFault fills in.
    return ForEachListed(text, [](const std::string& part) {
        FaultOption fault{};
        if (!ParseFault(part.c_str(), &fault)) return false;
        gSim.faults.push_back(fault);
        return true;
    });
}

// KIND[:TYPE[:VERSION]] then any of /fault=KIND:N /attached /early=MS
// /with-previous, e.g. "application:0x84/fault=missing-reply:30".
bool ParseShiftUnit(const std::string& listed) {
    // The text before the first slash names the device; each slash part after it is one setting.
    size_t slash = listed.find('/');
    const std::string device = listed.substr(0, slash);
    const size_t colon = device.find(':');
    ShiftUnit unit{ExtraKind::Application, -1, -1};
    const std::string kind = device.substr(0, colon);
    if (kind == "bootloader") {
        unit.kind = ExtraKind::Bootloader;
    } else if (kind != "application") {
        return false;
    }
    if (colon != std::string::npos && !ParseTypeAndVersion(device.substr(colon + 1), &unit.deviceType, &unit.installed))
        return false;
    while (slash != std::string::npos) {
        const size_t next = listed.find('/', slash + 1);
        const std::string part =
            listed.substr(slash + 1, next == std::string::npos ? std::string::npos : next - slash - 1);
        slash = next;
        // Each setting is taken once. A repeat, such as "/attached/attached", falls through to the
        // refusal below.
        if (part == "attached" && !unit.attached) {
            unit.attached = true;
        } else if (part == "with-previous" && !unit.withPrevious) {
            unit.withPrevious = true;
        } else if (part.rfind("early=", 0) == 0 && unit.earlyMs == 0) {
            // The 6 skips "early="; 0 is refused, since 0 means not early.
            if (!ParseConsoleNumber(part.c_str() + 6, RESTART_DELAY_MAX_MS, &unit.earlyMs) || unit.earlyMs == 0)
                return false;
        } else if (part.rfind("fault=", 0) == 0 && unit.faultKind == SimFaultKind::None) {
            FaultOption fault{};
            // A unit's fault counts the unit's own packets, so @D and fail-count have no place
            // here.
            if (!ParseFault(part.c_str() + 6, &fault) || fault.device >= 0 || fault.kind == SimFaultKind::FailCount)
                return false;
            unit.faultKind = fault.kind;
            unit.faultPacket = fault.packet;
        } else {
            return false;
        }
    }
    // The first unit has none before it; a unit comes early or with the one before it, not both.
    if (gSim.shift.empty() && (unit.earlyMs != 0 || unit.withPrevious)) return false;
    if (unit.earlyMs != 0 && unit.withPrevious) return false;
    gSim.shift.push_back(unit);
    return true;
}

// The count covers every --more-devices given so far and is checked after the whole list.
bool ParseMore(const char* text) { return ForEachListed(text, ParseExtra) && gSim.more.size() <= MORE_DEVICES_MAX; }

}  // namespace

OptionParse ParseBusOption(const std::string& name, const char* inlineValue, ArgCursor& args, std::string* error) {
    struct Flag {
        const char* name;
        bool* target;
    };
    // These flags take no value, so "--bootloader=yes" is an error.
    const Flag flags[] = {{"--bootloader", &gSim.bootloader},
                          {"--no-device", &gSim.noDevice},
                          {"--no-valid-app", &gSim.invalidApp},
                          {"--sim-summary", &gSim.summary},
                          {"--sim-timeline", &gSim.timeline}};
    for (const Flag& flag : flags) {
        if (name != flag.name) continue;
        if (inlineValue) {
            *error = name + " takes no value";
            return OptionParse::Error;
        }
        *flag.target = true;
        // Only --bootloader and --no-valid-app are recorded as shaping the device.
        if (name != "--sim-summary" && name != "--sim-timeline" && name != "--no-device") gSim.shaping.push_back(name);
        return OptionParse::Matched;
    }
    struct Delay {
        const char* name;
        uint32_t* target;
        uint32_t max;
        const char* allowed;
    };
    const Delay delays[] = {
        {"--reply-delay", &gSim.replyDelayMs, DELAY_MAX_MS, "a number of milliseconds in 0..10000 (decimal or 0x hex)"},
        {"--erase-delay", &gSim.eraseDelayMs, DELAY_MAX_MS, "a number of milliseconds in 0..10000 (decimal or 0x hex)"},
        {"--restart-delay", &gSim.restartDelayMs, RESTART_DELAY_MAX_MS,
         "a number of milliseconds in 0..600000 (decimal or 0x hex)"},
        {"--plug-in-after", &gSim.plugInAfterMs, RESTART_DELAY_MAX_MS,
         "a number of milliseconds in 0..600000 (decimal or 0x hex)"},
        {"--operator-ms", &gSim.operatorMs, DELAY_MAX_MS, "a number of milliseconds in 0..10000 (decimal or 0x hex)"},
    };
    // Any other name is NotMine and left to the program's other option parsers.
    const bool takesValue = name == "--type" || name == "--installed" || name == "--fault" ||
                            name == "--more-devices" || name == "--reply-delay" || name == "--erase-delay" ||
                            name == "--restart-delay" || name == "--plug-in-after" || name == "--shift" ||
                            name == "--operator-ms";
    if (!takesValue) return OptionParse::NotMine;
    const char* value = nullptr;
    if (!TakeOptionValue(name, inlineValue, args, &value, error)) return OptionParse::Error;
    // The delays are the bus's timing, whatever is attached.
    if (name.find("-delay") == std::string::npos && name != "--operator-ms") gSim.shaping.push_back(name);
    for (const Delay& delay : delays) {
        if (name != delay.name) continue;
        if (ParseConsoleNumber(value, delay.max, delay.target)) return OptionParse::Matched;
        *error = BadValue(name, value, delay.allowed);
        return OptionParse::Error;
    }
    if (name == "--type") {
        uint32_t type = 0;
        if (ParseConsoleNumber(value, 0xFF, &type)) {
            gSim.deviceType = static_cast<int>(type);
            return OptionParse::Matched;
        }
        *error = BadValue(name, value, "a device type in 0..255 (decimal or 0x hex)");
    } else if (name == "--installed") {
        if (ParseConsoleVersion(value, &gSim.installed)) return OptionParse::Matched;
        *error = BadValue(name, value, "a version 0.00..255.255 written like 1.10, or 0x0000..0xFFFF");
    } else if (name == "--fault") {
        // Every fault in the list is appended before the targets are checked in BusOptionsAgree.
        if (ParseFaults(value)) return OptionParse::Matched;
        *error = BadValue(name, value,
                          "a comma-separated list of KIND:N (the Nth packet on the bus) or KIND:N@D (the Nth "
                          "packet to device D, 0..126), N in 1..4294967295, KIND one of fail-status missing-reply "
                          "late-reply partial-reply bad-ack wrong-checksum vanish short-read flipped-bit fail-read; "
                          "or fail-count:N (the Nth device count on the bus, no @D)");
    } else if (name == "--shift") {
        // The 1000 bound counts units from earlier --shift options too.
        if (ForEachListed(value, ParseShiftUnit) && gSim.shift.size() <= SHIFT_UNITS_MAX) return OptionParse::Matched;
        *error = BadValue(name, value,
                          "a list of 1..1000 units, each application or bootloader, optionally with :TYPE and "
                          ":TYPE:VERSION, then any of /fault=KIND:N /attached /early=MS /with-previous (e.g. "
                          "application/fault=missing-reply:30,bootloader/early=800)");
    } else {
        // Only --more-devices is left, because takesValue narrowed the names.
        if (ParseMore(value)) return OptionParse::Matched;
        *error = BadValue(name, value,
                          "a list of 1..126 of application, bootloader, unknown, each optionally with :TYPE, "
                          ":TYPE:VERSION and +MS, MS in 1..600000 (e.g. bootloader:0x84:2.00+300)");
    }
    // Each failed value above has already set `error`.
    return OptionParse::Error;
}

// Run once every option is parsed, because the checks need the whole line.
bool BusOptionsAgree(std::string* error) {
    if (!gSim.shift.empty()) {
        // The shift brings every device: none of the options that shape the one device of a run.
        for (const std::string& option : gSim.shaping) {
            // --type and --installed stay allowed: AddShift takes them as the units' default type
            // and version.
            if (option == "--shift" || option == "--type" || option == "--installed") continue;
            *error = "--shift conflicts with " + option + " (the shift's units are its devices)";
            return false;
        }
    }
    // --no-device is itself never put in `shaping`, so any entry here came from another option.
    if (gSim.noDevice && !gSim.shaping.empty()) {
        *error = "--no-device conflicts with " + gSim.shaping.front() + " (no device to shape)";
        return false;
    }
    // One fault per target: the bus, or each device that is there.
    const size_t devices = gSim.noDevice ? 0 : 1 + gSim.more.size();
    for (size_t i = 0; i < gSim.faults.size(); ++i) {
        const int device = gSim.faults[i].device;
        // With --more-devices application,bootloader there are 3 devices, 0..2, so @3 is refused.
        if (device >= 0 && static_cast<size_t>(device) >= devices) {
            *error = "--fault @" + std::to_string(device) + ": there is no device " + std::to_string(device) +
                     " (the first is 0, then those of --more-devices)";
            return false;
        }
        // Compares each fault with the ones before it: "vanish:5,late-reply:9" names the bus twice
        // and is refused.
        for (size_t j = 0; j < i; ++j) {
            if (gSim.faults[j].device != device) continue;
            *error = device < 0 ? std::string("--fault names the bus twice (one fault each)")
                                : "--fault names device " + std::to_string(device) + " twice (one fault each)";
            return false;
        }
    }
    return true;
}
