#!/usr/bin/python3
# SPDX-License-Identifier: MIT
# A scripted MPRIS 2 player on the session bus for the now-playing tests. It owns
# org.mpris.MediaPlayer2.<name>, takes its state as JSON lines on standard input and writes one
# JSON line per call it receives to standard output ({"ready": true} first).
#
# Input keys (all optional): title, artist (a list), album, length (µs), artUrl, trackid,
# status ("Playing", "Paused", "Stopped"), position (µs), rate, canSeek, wrongTypes (metadata of
# the wrong D-Bus types), noPosition (reading Position fails), quit.
import json
import os
import sys

import dbus
import dbus.service
from dbus.mainloop.glib import DBusGMainLoop
from gi.repository import GLib

ROOT = "org.mpris.MediaPlayer2"
PLAYER = "org.mpris.MediaPlayer2.Player"
PROPS = "org.freedesktop.DBus.Properties"


def say(record):
    sys.stdout.write(json.dumps(record) + "\n")
    sys.stdout.flush()


class Player(dbus.service.Object):
    def __init__(self, bus):
        super().__init__(bus, "/org/mpris/MediaPlayer2")
        self.state = {"title": "", "artist": [], "album": "", "length": 0, "artUrl": "",
                      "trackid": "/org/pelmora/track/1", "status": "Stopped", "position": 0,
                      "rate": 1.0, "canSeek": True, "wrongTypes": False, "noPosition": False}

    def metadata(self):
        s = self.state
        if s["wrongTypes"]:
            return dbus.Dictionary({"xesam:title": dbus.Int32(42), "xesam:artist": dbus.Boolean(True),
                                    "xesam:album": dbus.Array([dbus.Int32(1)], signature="i"),
                                    "mpris:length": dbus.String("long"), "mpris:artUrl": dbus.Int64(3)},
                                   signature="sv")
        meta = {"mpris:trackid": dbus.ObjectPath(s["trackid"])}
        if s["title"]:
            meta["xesam:title"] = dbus.String(s["title"])
        if s["artist"]:
            meta["xesam:artist"] = dbus.Array(s["artist"], signature="s")
        if s["album"]:
            meta["xesam:album"] = dbus.String(s["album"])
        if s["length"]:
            meta["mpris:length"] = dbus.Int64(s["length"])
        if s["artUrl"]:
            meta["mpris:artUrl"] = dbus.String(s["artUrl"])
        return dbus.Dictionary(meta, signature="sv")

    def player_props(self):
        s = self.state
        props = {"PlaybackStatus": dbus.String(s["status"]), "Metadata": self.metadata(),
                 "Rate": dbus.Double(s["rate"]), "CanSeek": dbus.Boolean(s["canSeek"]),
                 "CanControl": dbus.Boolean(True), "CanPlay": dbus.Boolean(True),
                 "CanPause": dbus.Boolean(True), "CanGoNext": dbus.Boolean(True),
                 "CanGoPrevious": dbus.Boolean(True)}
        if not s["noPosition"]:
            props["Position"] = dbus.Int64(s["position"])
        return props

    def changed(self):
        props = self.player_props()
        props.pop("Position", None)
        self.PropertiesChanged(PLAYER, props, [])

    @dbus.service.method(PROPS, in_signature="ss", out_signature="v")
    def Get(self, interface, name):
        if interface == ROOT:
            return {"Identity": dbus.String("Scripted"), "CanQuit": dbus.Boolean(False)}[name]
        props = self.player_props()
        if name not in props:
            raise dbus.exceptions.DBusException("no " + name, name="org.freedesktop.DBus.Error.InvalidArgs")
        return props[name]

    @dbus.service.method(PROPS, in_signature="s", out_signature="a{sv}")
    def GetAll(self, interface):
        return self.player_props() if interface == PLAYER else {"Identity": dbus.String("Scripted")}

    @dbus.service.signal(PROPS, signature="sa{sv}as")
    def PropertiesChanged(self, interface, changed, invalidated):
        pass

    def record(self, name, **more):
        say(dict({"call": name}, **more))

    @dbus.service.method(PLAYER)
    def PlayPause(self):
        self.record("PlayPause")
        self.state["status"] = "Paused" if self.state["status"] == "Playing" else "Playing"
        self.changed()

    @dbus.service.method(PLAYER)
    def Play(self):
        self.record("Play")

    @dbus.service.method(PLAYER)
    def Pause(self):
        self.record("Pause")

    @dbus.service.method(PLAYER)
    def Next(self):
        self.record("Next")

    @dbus.service.method(PLAYER)
    def Previous(self):
        self.record("Previous")

    @dbus.service.method(PLAYER, in_signature="x")
    def Seek(self, offset):
        self.record("Seek", offset=int(offset))

    @dbus.service.method(PLAYER, in_signature="ox")
    def SetPosition(self, track, position):
        self.record("SetPosition", track=str(track), position=int(position))
        self.state["position"] = int(position)

    @dbus.service.method(ROOT)
    def Raise(self):
        self.record("Raise")


def main():
    DBusGMainLoop(set_as_default=True)
    bus = dbus.SessionBus()
    player = Player(bus)
    name = dbus.service.BusName("org.mpris.MediaPlayer2." + sys.argv[1], bus)
    loop = GLib.MainLoop()

    pending = [b""]

    def on_input(channel, condition):
        chunk = os.read(sys.stdin.fileno(), 65536)
        if not chunk:
            loop.quit()
            return False
        pending[0] += chunk
        while b"\n" in pending[0]:
            line, pending[0] = pending[0].split(b"\n", 1)
            change = json.loads(line)
            if change.pop("quit", False):
                loop.quit()
                return False
            player.state.update(change)
            player.changed()
            say({"applied": True})
        return True

    GLib.io_add_watch(sys.stdin.fileno(), GLib.IO_IN | GLib.IO_HUP, on_input)
    say({"ready": True, "name": str(name.get_name())})
    loop.run()


if __name__ == "__main__":
    main()
