/* The computer dialog (a computer's shared folders and printers, sign-in, opening a share)
   belongs to the network computers screen; other screens open it through this registry, so
   that no screen imports another. openComputerDialog({address, name, os, onClose}):
   address is the IP address or host name, name the display name (the address when empty),
   os the remote "windows" / "macos" / "linux" (optional), onClose runs when the dialog closes (optional). Returns the dialog handle, or
   null while no screen has provided the dialog. */

let opener = null;

export function provideComputerDialog(fn) { opener = fn; }

export function openComputerDialog(computer) {
  return opener ? opener(computer || {}) : null;
}
