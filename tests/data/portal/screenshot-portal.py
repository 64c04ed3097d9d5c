#!/usr/bin/python3
# SPDX-License-Identifier: MIT
# A scripted desktop screenshot portal for the tests, on the session bus it is given:
#   screenshot-portal.py allow PICTURE LOG   answers each request with a copy of PICTURE
#   screenshot-portal.py refuse LOG          answers each request as the person saying no
# Each call is logged to LOG as one line "interactive=True|False".
import shutil, sys, tempfile
import dbus, dbus.service, dbus.mainloop.glib
from gi.repository import GLib

dbus.mainloop.glib.DBusGMainLoop(set_as_default=True)
mode = sys.argv[1]
picture = sys.argv[2] if mode == "allow" else None
log = sys.argv[-1]
bus = dbus.SessionBus()
PORTAL = "org.freedesktop.portal.Screenshot"


class Request(dbus.service.Object):
    @dbus.service.signal("org.freedesktop.portal.Request", signature="ua{sv}")
    def Response(self, code, results):
        pass


class Portal(dbus.service.Object):
    @dbus.service.method(PORTAL, in_signature="sa{sv}", out_signature="o", sender_keyword="sender")
    def Screenshot(self, parent, options, sender=None):
        with open(log, "a") as out:
            out.write("interactive=%s\n" % bool(options.get("interactive", False)))
        token = str(options.get("handle_token", "t"))
        path = "/org/freedesktop/portal/desktop/request/%s/%s" % (sender[1:].replace(".", "_"), token)
        request = Request(bus, path)
        if mode == "allow":
            target = tempfile.mktemp(suffix=".png", dir=tempfile.gettempdir())
            shutil.copyfile(picture, target)
            answer = (dbus.UInt32(0), dbus.Dictionary({"uri": "file://" + target}, signature="sv"))
        else:
            answer = (dbus.UInt32(1), dbus.Dictionary({}, signature="sv"))
        GLib.idle_add(lambda: (request.Response(*answer), request.remove_from_connection(), False)[-1])
        return dbus.ObjectPath(path)

    @dbus.service.method("org.freedesktop.DBus.Properties", in_signature="ss", out_signature="v")
    def Get(self, interface, name):
        if interface == PORTAL and name == "version":
            return dbus.UInt32(1, variant_level=1)
        raise dbus.exceptions.DBusException("no such property", name="org.freedesktop.DBus.Error.UnknownProperty")


name = dbus.service.BusName("org.freedesktop.portal.Desktop", bus)
Portal(bus, "/org/freedesktop/portal/desktop")
print("ready", flush=True)
GLib.MainLoop().run()
