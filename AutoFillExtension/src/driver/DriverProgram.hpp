#pragma once
// The driver `corvanta-autofill`: plays the system's part for the plug-in on Linux.
//
//   corvanta-autofill [test options] [REQUEST-FILE | -]   one request (standard input by default)
//   corvanta-autofill --consent [--test-answer allow|deny]  asks to turn Corvanta on as a provider
//   corvanta-autofill --settings                            the "AutoFill from" settings page
//
// A request hosts the plug-in's screen in a 440 by 560 window (closing it cancels, code 1),
// prints one result line and exits 0 after a completion, 10 + the code after a cancellation,
// 2 on its own errors. --consent exits 0 when Corvanta is on afterwards, else 1.
//
// Like the system, it serves no request while Corvanta is switched off as a provider: exit 2
// with one line on standard error, no window. A request that needs a window ends the same way
// when no display answers (a platform QT_QPA_PLATFORM names that needs none is kept); the
// silent path and suggestions need no display.
//
// Test options, so that the interactive kinds run end to end without a person. Each does only
// its own part and leaves the rest to the person at the window; without any, nothing is done
// on the person's behalf:
//   --test-password-file FILE   types the master password read from FILE (its first line;
//                               never an argument, which other users could read), at the
//                               unlock and at the prompt of a picked item that asks for it
//   --test-pick NAME            picks the listed item called NAME; in a registration, the
//                               destination login called NAME, or the new item by the text of
//                               its button ("Create new item — example.com")
//   --test-save-to VAULT        in a registration, chooses VAULT ("Personal" or an
//                               organisation's name) in the new item's "Save to" menu
//   --test-collection NAME      ticks that vault's collection NAME (repeatable)
//   --test-cancel               presses "Cancel" once the screen is ready (after the unlock
//                               when a password is given; at a picked item's master-password
//                               prompt when none is)
//   --test-screenshot FILE      saves the window as a PNG once the list is shown
//   --test-timeout SECONDS      gives up with status 2 when a step of these options has not
//                               come about by then (default 60); a choice left to the person
//                               is never timed
//   --no-system-auth            no device-owner check: the stored-key unlock is not offered
// A save that --test-pick started and that fails ends the run with status 2; one the person
// started shows its "Try Again" page.
//
// A "suggestions" request prints the published identities of its services ({"suggestions": [...]}).

namespace autofill {

int runDriver(int argc, char** argv);

}  // namespace autofill
