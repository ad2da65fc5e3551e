// Passwords: how they are kept and checked, the start-up log-in dialog, and
// the scrambling of the users-and-groups data.
//
// A user's password lives in the 16-byte field at +36 of its record:
// - length 0: no password;
// - 0xFF (never a valid length): a verifier. Byte 1 is the work factor f
//   (0 to 10), bytes 2-5 a random salt, bytes 6-15 the first 10 bytes of
//   PBKDF2-HMAC-SHA-256 of all the password's characters (up to the 255 a
//   length-prefixed string holds) with that salt and 1000 x 2^f iterations.
//   ScramblePassword writes this form; no character is ever cut off, so no
//   beginning of a password is taken for it;
// - length 1 to 15: the older form, the characters XORed with key A. It
//   holds at most 15 characters, so a typed password is compared by its
//   first 15 as it always was; it is still accepted, and rewritten as a
//   verifier of the whole typed password at the next log-in when the
//   structure can be written.
// Every comparison goes through PasswordMatches, in constant time. The typed
// password is never stored, shown or logged: CurrentPassword holds only the
// cancel marker, the no-password marker or the empty string.
//
// What this protects, plainly: the verifier resists offline guessing only as
// far as its work factor. Key B's XOR over 'PAQZ' and the users-and-groups
// file stays because the stored format relies on it; it hides nothing from
// anyone holding the file and this program. Nothing protects the users from
// someone who can write the structure file: access groups guard the running
// application from its users, not the files from their owners. Keys A and B
// are fixed format constants, not secrets and not settings (another key
// would only make structures unreadable elsewhere).
#pragma once

#include "platform/toolbox/MacTypes.h"

struct DialogContext;
struct HierList;

constexpr int32_t kPasswordFieldSize = 16;
// The characters the older form keeps.
constexpr int kPasswordLimit = 15;
constexpr uint8_t kVerifierMark = 0xFF;
constexpr int16_t kMaximumWorkFactor = 10;

// The two fixed keys, length-prefixed: key A reads the older password form,
// key B scrambles the users-and-groups resources and file.
extern const uint8_t kPasswordKeyA[12];
extern const uint8_t kUsersKeyB[11];

// XORs `length` bytes (the low 16 bits, taken as signed; below 1 nothing)
// with the key's bytes repeated (at most 15; an empty key changes nothing).
// Applying it twice restores the data.
void ScrambleWithKey(void* data, int32_t length, const uint8_t* key);
// The same with the key given by address; null means key B.
void ScrambleWithKeyOf(void* data, int32_t length, const void* keyRecord);

// Writes the 16-byte stored form of a password (length-prefixed, all its
// characters): a fresh verifier, or length 0 for an empty password. False
// when no random salt could be had: the field then holds a verifier that
// nothing matches, never a weaker form.
bool ScramblePassword(uint8_t* destination, const uint8_t* password);
// Whether the typed password (length-prefixed, whole) matches a stored
// 16-byte field of any of the forms above. A verifier whose work
// factor passes the cap, or a field of another form, matches nothing and
// costs no work.
bool PasswordMatches(const uint8_t* stored, const uint8_t* typed);
// Whether a stored field is of the older XOR form.
bool IsOlderPasswordForm(const uint8_t* stored);

// The work factor new verifiers get: the "PasswordWorkFactor" setting of the
// "QZ" section of QZ.INI (7 by default, at most 10), read once; tests set it.
int16_t PasswordWorkFactor();
void SetPasswordWorkFactor(int16_t factor);

// --- The log-in ---
// CurrentPassword: 16 bytes, length-prefixed: the cancel marker after a
// cancelled log-in, the no-password marker when the open needed none, or
// empty.
extern uint8_t CurrentPassword[kPasswordFieldSize];
extern const uint8_t kCancelledLoginMarker[9];
extern const uint8_t kNoPasswordMarker[9];
bool LoginWasCancelled();

// The log-in: with the password module, its current-user answer; otherwise
// the default user (allowDefault, Shift not held, 'dusr' set) or the dialogs
// "PassBootNoList" and "PassBootList". Leaves CurrentUser, AllRightsFlag, the
// membership and CurrentPassword set; a cancel keeps the previous user and
// leaves the cancel marker.
void AskStartupPassword(uint8_t allowDefault);
// The default user the open read ('dusr' -1; 0 none).
extern int32_t DefaultLoginUser;
// Fills "listpass" of "PassBootList" with the live users (their numbers as
// references), sorted by name when the database properties ask (byte 70).
void FillStartupUserList(DialogContext* dialog, HierList* list);

// The open's password step, after the users were loaded: with the module,
// the log-in through it; with no password system, all rights and the
// no-password marker; with damaged users, user 0 without rights; else user 0,
// the default user and the dialog, then the users stored (use count and
// date). 0 to go on, 3 when the log-in was cancelled.
int16_t RunOpenPasswordStep();
