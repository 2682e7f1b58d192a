"""The settings page's desktop credential against a real Secret Service. Runs inside the
keyring wrapper, which provides a private D-Bus session with an unlocked collection."""

import os
import subprocess
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

from harness import (MAIN_TITLE, SettingsPage, case, check, check_equal, log_lines, main,
                     not_allowed, probe_page, settle, start_shell, wait_equal)

# ASCII only: xdotool types other characters by rebinding a spare key for a moment, and a
# busy client may read the press after the binding is gone.
TOKEN = "e2e-token_42.X"
EMPTY_PLACEHOLDER = "Leave blank when nothing is stored"
STORED_PLACEHOLDER = "A token is stored in the keychain"


def lookup():
    """What the Secret Service holds for the shell's access token, or None."""
    p = subprocess.run(["secret-tool", "lookup", "service", "com.tovina.desktop", "account",
                        "access_token"], capture_output=True, timeout=30)
    if p.returncode != 0:
        return None
    return p.stdout.decode("utf-8")


def check_not_logged(p, *secrets):
    """Neither output of the shell holds any of the secrets, debug lines included."""
    for kind, text in (("standard output", p.stdout()), ("standard error", p.stderr())):
        for secret in secrets:
            check(secret not in text, f"{secret!r} appears on the {kind} of {p.name}")


def store_through_page(session, page, wid):
    field = page.entry("Access token")
    session.click(field, wid)
    session.type_text(wid, TOKEN)
    settle(0.3)
    shown = page.field_text("Access token")
    check(shown not in ("", EMPTY_PLACEHOLDER) and TOKEN not in shown,
          f"the typed token should show masked, the field shows {shown!r}")
    session.click(page.button("Store in keychain"), wid)
    page.wait_status("Stored in the OS keychain.")


@case("store_token_in_keychain")
def store_token_in_keychain(session, args):
    check_equal(lookup(), None, "keychain item before storing")
    p, wid = start_shell(session, args.shell, args=["--verbose"])
    page = SettingsPage(session, p.pid, MAIN_TITLE)
    check_equal(page.placeholder("Access token"), EMPTY_PLACEHOLDER, "placeholder at start")
    store_through_page(session, page, wid)
    check_equal(lookup(), TOKEN, "keychain item after storing")
    # An emptied password field reads as its placeholder, a filled one as bullets.
    check(page.field_text("Access token") in ("", EMPTY_PLACEHOLDER),
          f"the token field should be emptied, it shows {page.field_text('Access token')!r}")
    session.screenshot("token-stored")
    session.key(wid, "ctrl+q")
    check_equal(p.wait_exit(20), 0, "exit status after Quit")
    check_not_logged(p, TOKEN)


@case("stored_token_survives_restart_and_is_removed")
def stored_token_survives_restart_and_is_removed(session, args):
    p, wid = start_shell(session, args.shell, name="first")
    page = SettingsPage(session, p.pid, MAIN_TITLE)
    store_through_page(session, page, wid)
    session.key(wid, "ctrl+q")
    check_equal(p.wait_exit(20), 0, "exit status after Quit")
    check_equal(lookup(), TOKEN, "keychain item after quitting")

    p, wid = start_shell(session, args.shell, name="second")
    page = SettingsPage(session, p.pid, MAIN_TITLE)
    wait_equal(lambda: page.placeholder("Access token"), STORED_PLACEHOLDER, 20,
               "placeholder after restart")
    check(TOKEN not in page.field_text("Access token"), "the stored token is shown")
    session.screenshot("token-placeholder-after-restart")
    session.click(page.button("Remove"), wid)
    page.wait_status("Removed from the OS keychain.")
    check_equal(lookup(), None, "keychain item after Remove")


@case("empty_token_is_stored_and_counts_as_nothing")
def empty_token_is_stored_and_counts_as_nothing(session, args):
    p, wid = start_shell(session, args.shell, name="first")
    page = SettingsPage(session, p.pid, MAIN_TITLE)
    session.click(page.button("Store in keychain"), wid)
    page.wait_status("Stored in the OS keychain.")
    check_equal(lookup(), "", "keychain item after storing an empty field")
    session.key(wid, "ctrl+q")
    check_equal(p.wait_exit(20), 0, "exit status after Quit")
    p, wid = start_shell(session, args.shell, name="second")
    page = SettingsPage(session, p.pid, MAIN_TITLE)
    settle(2)  # the page's initial calls have settled by now
    check_equal(page.placeholder("Access token"), EMPTY_PLACEHOLDER,
                "placeholder with an empty value stored")


@case("remote_page_cannot_touch_stored_token")
def remote_page_cannot_touch_stored_token(session, args):
    store = subprocess.run(["secret-tool", "store", "--label", "e2e", "service",
                            "com.tovina.desktop", "account", "access_token"],
                           input=TOKEN.encode(), capture_output=True, timeout=30)
    check_equal(store.returncode, 0, f"secret-tool store ({store.stderr!r})")
    server = session.server()
    calls = [["get_secure_value", {"key": "access_token"}],
             ["set_secure_value", {"key": "access_token", "value": "stolen"}],
             ["delete_secure_value", {"key": "access_token"}]]
    server.page("/remote", probe_page(calls, "remote"))
    p, wid = start_shell(session, args.shell, {"TOVINA_SERVER_URL": server.base + "/remote"},
                         args=["--verbose"])
    out = server.wait_result("remote", 60)
    for cmd, _ in calls:
        check_equal(out.get(cmd), {"state": "rejected", "type": "string",
                                   "value": not_allowed(cmd)},
                    f"outcome of {cmd}")
    check_equal(lookup(), TOKEN, "keychain item after the server page's calls")
    # The refusals are logged, by name and address; what the page sent or might have got is not.
    refused = [text for _, level, text in log_lines(p.stderr()) if text.startswith("Refused")]
    check_equal(refused, [f"Refused the page call {cmd} from {server.base}/remote in the window "
                          "main" for cmd, _ in calls], "the logged refusals")
    check_not_logged(p, TOKEN, "stolen")


if __name__ == "__main__":
    main()
