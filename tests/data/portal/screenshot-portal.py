#!/usr/bin/python3
# SPDX-License-Identifier: MIT
# A scripted desktop portal for the tests, on the session bus it is given:
#   screenshot-portal.py allow PICTURE LOG   answers each screenshot with a copy of PICTURE
#   screenshot-portal.py refuse LOG          answers each screenshot as the person saying no
#   screenshot-portal.py shortcuts allow|refuse|close LOG
#       also offers GlobalShortcuts: binds what it is asked (close: and ends the session just
#       after), or answers the binding as the person saying no
#   screenshot-portal.py cast allow|refuse LOG
#       also offers ScreenCast: starts a stream on node 42 and hands out a pipe as its remote,
#       or answers SelectSources as the person saying no
# Each call is logged to LOG as one line. The test presses a bound shortcut through
# org.pelmora.TestPortal.Press(id) on the same object.
import os, shutil, sys, tempfile
import dbus, dbus.service, dbus.mainloop.glib
from gi.repository import GLib

dbus.mainloop.glib.DBusGMainLoop(set_as_default=True)
mode = sys.argv[1]
picture = sys.argv[2] if mode == "allow" else None
answer_mode = sys.argv[2] if mode in ("shortcuts", "cast") else None
log = sys.argv[-1]
bus = dbus.SessionBus()
SCREENSHOT = "org.freedesktop.portal.Screenshot"
SHORTCUTS = "org.freedesktop.portal.GlobalShortcuts"
CAST = "org.freedesktop.portal.ScreenCast"
offered = {SCREENSHOT}
if mode == "shortcuts":
    offered.add(SHORTCUTS)
if mode == "cast":
    offered.add(CAST)
sessions = {}


def write(line):
    with open(log, "a") as out:
        out.write(line + "\n")


def path_of(kind, sender, token):
    return "/org/freedesktop/portal/desktop/%s/%s/%s" % (kind, sender[1:].replace(".", "_"), token)


class Request(dbus.service.Object):
    @dbus.service.signal("org.freedesktop.portal.Request", signature="ua{sv}")
    def Response(self, code, results):
        pass


def answer(sender, options, code, results):
    path = path_of("request", sender, str(options.get("handle_token", "t")))
    request = Request(bus, path)
    reply = (dbus.UInt32(code), dbus.Dictionary(results, signature="sv"))
    GLib.idle_add(lambda: (request.Response(*reply), request.remove_from_connection(), False)[-1])
    return dbus.ObjectPath(path)


class Session(dbus.service.Object):
    def __init__(self, path):
        dbus.service.Object.__init__(self, bus, path)
        self.path = path
        self.shortcuts = []

    @dbus.service.method("org.freedesktop.portal.Session", in_signature="", out_signature="")
    def Close(self):
        write("Close")
        self.end()

    @dbus.service.signal("org.freedesktop.portal.Session", signature="a{sv}")
    def Closed(self, details):
        pass

    def end(self):
        sessions.pop(self.path, None)
        self.remove_from_connection()


class Portal(dbus.service.Object):
    @dbus.service.method(SCREENSHOT, in_signature="sa{sv}", out_signature="o", sender_keyword="sender")
    def Screenshot(self, parent, options, sender=None):
        write("interactive=%s" % bool(options.get("interactive", False)))
        if mode == "allow":
            target = tempfile.mktemp(suffix=".png", dir=tempfile.gettempdir())
            shutil.copyfile(picture, target)
            return answer(sender, options, 0, {"uri": "file://" + target})
        return answer(sender, options, 1, {})

    def create(self, sender, options):
        path = path_of("session", sender, str(options.get("session_handle_token", "s")))
        sessions[path] = Session(path)
        return answer(sender, options, 0, {"session_handle": path})

    @dbus.service.method(SHORTCUTS, in_signature="a{sv}", out_signature="o", sender_keyword="sender")
    def CreateSession(self, options, sender=None):
        write("CreateSession")
        return self.create(sender, options)

    @dbus.service.method(SHORTCUTS, in_signature="oa(sa{sv})sa{sv}", out_signature="o", sender_keyword="sender")
    def BindShortcuts(self, session, shortcuts, parent, options, sender=None):
        write("BindShortcuts " + " ".join(
            "%s=%s(%s)" % (name, given.get("preferred_trigger", ""), given.get("description", ""))
            for name, given in shortcuts))
        if answer_mode == "refuse" or str(session) not in sessions:
            return answer(sender, options, 1, {})
        held = sessions[str(session)]
        held.shortcuts = [str(name) for name, _ in shortcuts]
        bound = dbus.Array([dbus.Struct((name, dbus.Dictionary(
            {"description": given.get("description", ""), "trigger_description": "Press " +
             given.get("preferred_trigger", "")}, signature="sv"))) for name, given in shortcuts],
            signature="(sa{sv})")
        handle = answer(sender, options, 0, {"shortcuts": bound})
        if answer_mode == "close":
            GLib.timeout_add(50, lambda: (held.Closed(dbus.Dictionary({}, signature="sv")), held.end(), False)[-1])
        return handle

    @dbus.service.signal(SHORTCUTS, signature="osta{sv}")
    def Activated(self, session, shortcut, timestamp, options):
        pass

    @dbus.service.signal(SHORTCUTS, signature="osta{sv}")
    def Deactivated(self, session, shortcut, timestamp, options):
        pass

    @dbus.service.method("org.pelmora.TestPortal", in_signature="s", out_signature="b")
    def Press(self, shortcut):
        for path, held in list(sessions.items()):
            if shortcut in held.shortcuts:
                none = dbus.Dictionary({}, signature="sv")
                self.Activated(dbus.ObjectPath(path), shortcut, dbus.UInt64(1), none)
                self.Deactivated(dbus.ObjectPath(path), shortcut, dbus.UInt64(2), none)
                return True
        return False

    @dbus.service.method(CAST, in_signature="oa{sv}", out_signature="o", sender_keyword="sender")
    def SelectSources(self, session, options, sender=None):
        write("SelectSources types=%d cursor=%d" % (int(options.get("types", 0)), int(options.get("cursor_mode", 0))))
        if answer_mode == "refuse" or str(session) not in sessions:
            return answer(sender, options, 1, {})
        return answer(sender, options, 0, {})

    @dbus.service.method(CAST, in_signature="osa{sv}", out_signature="o", sender_keyword="sender")
    def Start(self, session, parent, options, sender=None):
        write("Start")
        if str(session) not in sessions:
            return answer(sender, options, 2, {})
        streams = dbus.Array([dbus.Struct((dbus.UInt32(42), dbus.Dictionary(
            {"size": dbus.Struct((dbus.Int32(640), dbus.Int32(480)), signature="ii")}, signature="sv")))],
            signature="(ua{sv})")
        return answer(sender, options, 0, {"streams": streams})

    @dbus.service.method(CAST, in_signature="oa{sv}", out_signature="h")
    def OpenPipeWireRemote(self, session, options):
        write("OpenPipeWireRemote")
        read, write_end = os.pipe()
        os.close(write_end)
        handed = dbus.types.UnixFd(read)
        os.close(read)
        return handed

    @dbus.service.method("org.freedesktop.DBus.Properties", in_signature="ss", out_signature="v")
    def Get(self, interface, name):
        if interface in offered and name == "version":
            return dbus.UInt32(1, variant_level=1)
        if interface == CAST and CAST in offered and name == "AvailableCursorModes":
            return dbus.UInt32(1 | 2, variant_level=1)  # hidden, embedded
        raise dbus.exceptions.DBusException("no such property", name="org.freedesktop.DBus.Error.UnknownProperty")


# Each interface's CreateSession in a class of its own: one class holds one method of a name.
class CastPortal(Portal):
    @dbus.service.method(CAST, in_signature="a{sv}", out_signature="o", sender_keyword="sender")
    def CreateSession(self, options, sender=None):
        write("CreateSession")
        return self.create(sender, options)


name = dbus.service.BusName("org.freedesktop.portal.Desktop", bus)
CastPortal(bus, "/org/freedesktop/portal/desktop")
print("ready", flush=True)
GLib.MainLoop().run()
