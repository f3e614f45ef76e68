"""Files dropped on an X window as a file manager drops them: the XDND protocol (version 5) spoken
through python3-xlib (Debian's package, for the system python3), so that a window test can drop a
project on the program's window as a user drags one there."""
import os
import time
import urllib.parse

from Xlib import X, Xatom, display as xdisplay, protocol


class Drop_Refused(Exception):
    """The window did not take the drop: it refused it, or did not answer in time."""


def _send(d, target, type_name, data):
    ev = protocol.event.ClientMessage(window=target, client_type=d.intern_atom(type_name),
                                      data=(32, (data + [0] * 5)[:5]))
    target.send_event(ev, event_mask=0)
    d.flush()


def drop_files(display_name, window_id, paths, at=None, timeout=300):
    """Drops `paths` (as a text/uri-list of file:// URIs) on the window (its id as xdotool prints
    it) at `at` (root pixels; default its centre) and returns once the window has answered
    XdndFinished. The timeout only catches a window that never answers: a program in a slow frame
    (an export's) takes the protocol's messages one frame at a time. Raises Drop_Refused."""
    d = xdisplay.Display(display_name)
    try:
        root = d.screen().root
        target = d.create_resource_object("window", int(window_id, 0) if isinstance(window_id, str) else window_id)
        aware = target.get_full_property(d.intern_atom("XdndAware"), Xatom.ATOM)
        if aware is None or not aware.value:
            raise Drop_Refused(f"window {window_id} does not accept drops (no XdndAware)")
        version = min(5, int(aware.value[0]))
        if at is None:
            g = target.get_geometry()
            c = root.translate_coords(target, g.width // 2, g.height // 2)
            at = (c.x, c.y)
        uris = "".join("file://" + urllib.parse.quote(os.path.abspath(p)) + "\r\n" for p in paths).encode()
        # The source: a window of our own that owns the selection the target reads the list from.
        source = root.create_window(-10, -10, 1, 1, 0, X.CopyFromParent, event_mask=X.PropertyChangeMask)
        uri_list = d.intern_atom("text/uri-list")
        source.set_selection_owner(d.intern_atom("XdndSelection"), X.CurrentTime)
        sid = source.id
        _send(d, target, "XdndEnter", [sid, version << 24, uri_list, 0, 0])
        _send(d, target, "XdndPosition", [sid, 0, (at[0] << 16) | at[1], X.CurrentTime, d.intern_atom("XdndActionCopy")])
        dropped = False
        deadline = time.time() + timeout
        while time.time() < deadline:
            while d.pending_events():
                ev = d.next_event()
                if ev.type == X.ClientMessage:
                    name = d.get_atom_name(ev.client_type)
                    data = ev.data[1]
                    if name == "XdndStatus" and not dropped:
                        if not data[1] & 1:
                            _send(d, target, "XdndLeave", [sid, 0, 0, 0, 0])
                            raise Drop_Refused("the window refused the drop (XdndStatus without accept)")
                        _send(d, target, "XdndDrop", [sid, 0, X.CurrentTime, 0, 0])
                        dropped = True
                    elif name == "XdndFinished":
                        if version >= 5 and not data[1] & 1:
                            raise Drop_Refused("the window finished the drop without taking it")
                        return
                elif ev.type == X.SelectionRequest:
                    req = ev.requestor
                    prop = ev.property or ev.target
                    if ev.target == uri_list:
                        req.change_property(prop, uri_list, 8, uris)
                    else:
                        prop = X.NONE
                    req.send_event(protocol.event.SelectionNotify(time=ev.time, requestor=req, selection=ev.selection,
                                                                  target=ev.target, property=prop), event_mask=0)
                    d.flush()
            time.sleep(0.01)
        raise Drop_Refused(f"no {'XdndFinished' if dropped else 'XdndStatus'} from window {window_id} "
                           f"within {timeout} s")
    finally:
        d.close()
