/*
 * Folds each event of the core into one run record and then hands the same event to every
 * installed writer. The state is file-wide: gRecord points at a placeholder until RecorderInstall
 * points it at the caller's record, and the writer list is held by pointer, not copied.
 * RecorderTake always updates the record before any writer sees the event, so a writer that reads
 * the record finds that event already in it. RecorderStartRun clears everything, while
 * RecorderReset keeps only the fields of the first identification.
 */
#include "runlog/recorder.h"

#include "bootloader/commands.h"
#include "runlog/text.h"

namespace {

// Placeholder target, so that a RecorderTake before RecorderInstall writes into this record
// instead of through a null pointer.
RunRecord gNoRecord;
RunRecord* gRecord = &gNoRecord;
// The front end's own list of writers, the one list there is.
const RunWriter* const* gWriters = nullptr;
// Zero until RecorderInstall runs, so events taken before then reach no writer.
size_t gWriterCount = 0;

}  // namespace

// One case per event and no generic one: an event left out here fails to
// compile, so that the record never misses an event unnoticed.
void RecordEvent(RunRecord& run, const UpdateEvent& event) {
    std::visit(EventHandlers{
                   [&](const DeviceFound& e) {
                       // deviceIndex follows the latest DeviceFound, the first* fields keep the
                       // first one, and devicesListed counts every one. Example: DeviceFound for
                       // indices 0, 1 and 2 leaves deviceIndex 2, firstId from index 0, and
                       // devicesListed 3.
                       run.deviceIndexKnown = true;
                       run.deviceIndex = e.index;
                       if (!run.deviceFound) {
                           run.deviceFound = true;
                           run.firstKind = e.kind;
                           run.firstId = Printable(e.id, e.length);
                       }
                       ++run.devicesListed;
                   },
                   [&](const DeviceCountFailed&) { run.deviceCountFailed = true; },
                   [&](const RestartRequested&) { run.restartRequested = true; },
                   [&](const SwitchedDeviceMissing& e) {
                       run.switchedDeviceMissing = true;
                       run.devicesBefore = e.before;
                       run.devicesAfter = e.now;
                   },
                   [&](const RestartAwaited& e) {
                       run.restartAwaited = true;
                       run.restartEnd = e.end;
                       run.restartWaitedMs = e.waitedMs;
                   },
                   [&](const DeviceIdentified& e) {
                       // The first* fields are set once per record, and RecorderReset carries them
                       // into the next attempt; the installed* fields below always show the latest
                       // identification.
                       if (!run.firstIdentified) {
                           run.firstIdentified = true;
                           run.firstType = e.deviceType;
                           run.firstHi = e.verHi;
                           run.firstLo = e.verLo;
                       }
                       run.identified = true;
                       run.deviceType = e.deviceType;
                       run.installedHi = e.verHi;
                       run.installedLo = e.verLo;
                       // The installed application counts as valid only when its signature equals
                       // APP_SIGNATURE exactly.
                       run.installedValid = e.signature == APP_SIGNATURE;
                   },
                   [&](const ImagePrepared& e) {
                       run.imagePrepared = true;
                       run.imageLoaded = e.loaded;
                       run.imageAccepted = e.accepted;
                       run.imageType = e.imageType;
                       run.imageHi = e.verHi;
                       run.imageLo = e.verLo;
                   },
                   [&](const QuestionAsked& e) { run.question = e.question; },
                   [&](const QuestionAnswered& e) {
                       run.answered = true;
                       run.answeredYes = e.yes;
                   },
                   [&](const ProgrammingStarted& e) {
                       run.programmingStarted = true;
                       run.pagesTotal = e.pages;
                   },
                   [&](const PageProgrammed& e) {
                       // Adds each event's counts, so the totals cover every PageProgrammed of the
                       // run.
                       run.pagesWritten += e.written;
                       run.pagesVerified += e.verified;
                   },
                   [&](const SignatureWritten& e) { run.signatureWritten = e.acknowledged; },
                   [&](const SignatureConfirmed& e) { run.signatureConfirmed = e.valid; },
                   [&](const RunSent& e) { run.runSent = e.written; },
                   [&](const ExchangeFailed& e) {
                       // Post-increment: only the first ExchangeFailed sees 0 and is kept as
                       // `failure`, while `failures` counts them all. Example: three failures
                       // leave failures == 3 and failure from the first.
                       if (run.failures++ == 0) run.failure = e.failure;
                   },
                   [&](const BusChanged& e) {
                       run.busChanged = true;
                       run.busPhase = e.phase;
                       run.busChange = e.change;
                       run.busDevicesBefore = e.devicesBefore;
                       run.busDevicesNow = e.devicesNow;
                   },
                   [&](const BootloaderWaiting& e) {
                       run.bootloaderWaiting = true;
                       run.waitingIndex = e.index;
                   },
                   [&](const AlreadyCurrent&) { run.alreadyCurrent = true; },
                   [&](const CheckFinished& e) {
                       run.verdictSeen = true;
                       run.verdict = e.verdict;
                   },
                   [&](const RunStopped& e) {
                       run.stopped = true;
                       run.stoppedWithFlashOpen = e.flashOpen;
                   },
                   [&](const Finished& e) {
                       run.finished = true;
                       run.deviceReady = e.deviceReady;
                   },
               },
               event);
}

void RecorderInstall(const RecorderSetup& setup) {
    gWriters = setup.writers;
    // A null writer list forces the count to 0, whatever setup.count says.
    gWriterCount = setup.writers ? setup.count : 0;
    // setup.run is written to at once and on every event after, so it must point to a record that
    // stays valid for the runs to come.
    gRecord = setup.run;
    *gRecord = RunRecord{};
}

void RecorderTake(const UpdateEvent& event) {
    // The record is updated first, so a writer reading it already sees this event.
    RecordEvent(*gRecord, event);
    for (size_t i = 0; i < gWriterCount; ++i) gWriters[i]->event(event);
}

void RecorderStartRun() { *gRecord = RunRecord{}; }

void RecorderReset() {
    // Starts from a default record and copies back only the first-identification fields, so a
    // retry still knows what the first attempt found on the device.
    RunRecord fresh;
    fresh.firstIdentified = gRecord->firstIdentified;
    fresh.firstType = gRecord->firstType;
    fresh.firstHi = gRecord->firstHi;
    fresh.firstLo = gRecord->firstLo;
    *gRecord = fresh;
}
