"""What the viewport's window tests share: the pointer drag, the colour predicates and pixel
counts of gizmos, and the camera navigation's expectations, for the harness program (values
from its JSON) and the main window (values from the saved project) alike."""
import math


def drag(send, button, start, end, steps=8, keys=(), origin=(0, 0)):
    """A press, a motion in steps and a release of the button, from start to end (window pixels
    of a window at origin), through send(*xdotool_arguments), which returns once the program
    has taken the action and drawn a frame after it (Window_Case.send): the press and every
    step each reach a frame of their own, so a slow frame never merges them."""
    ox, oy = origin[0], origin[1]
    at = lambda x, y: (str(ox + int(round(x))), str(oy + int(round(y))))
    send("mousemove", *at(*start))
    for k in keys:
        send("keydown", k)
    send("mousedown", str(button))
    for i in range(1, steps + 1):
        send("mousemove", *at(start[0] + (end[0] - start[0]) * i / steps, start[1] + (end[1] - start[1]) * i / steps))
    send("mouseup", str(button))
    for k in keys:
        send("keyup", k)


# --- pixels ---

def clipped(shot, box):
    return (max(0, int(box[0])), max(0, int(box[1])), min(shot.w, int(box[2])), min(shot.h, int(box[3])))


def coloured_pixels(shot, box, match):
    """Sampled pixels of the box (every second one each way) for which match(rgb) holds."""
    x0, y0, x1, y1 = clipped(shot, box)
    return sum(1 for y in range(y0, y1, 2) for x in range(x0, x1, 2) if match(shot.px(x, y)))


def changed_pixels(a, b, box):
    """Sampled pixels of the box that differ clearly between two screenshots."""
    x0, y0, x1, y1 = clipped(a, box)
    return sum(1 for y in range(y0, y1, 2) for x in range(x0, x1, 2)
               if sum(abs(p - q) for p, q in zip(a.px(x, y), b.px(x, y))) > 60)


def colour_share(shot, box, colour):
    """The share of the box's pixels, sampled every sixth each way, that have exactly the colour
    (a menu's or window's body)."""
    x0, y0, x1, y1 = clipped(shot, box)
    points = [(x, y) for y in range(y0, y1, 6) for x in range(x0, x1, 6)]
    return sum(1 for x, y in points if shot.px(x, y) == colour) / len(points)


def bright(p):
    return sum(p) > 120


def near(colour, tolerance):
    return lambda p: sum(abs(a - b) for a, b in zip(p, colour)) <= tolerance


# The outline colour of every shape.
SHAPE_COLOUR = near((89, 255, 200), 90)


def box_blue(p):
    """The vector field box's light blue edges."""
    r, g, b = p
    return b > 130 and b > r + 50 and g > r + 20 and abs(g / b - 192 / 254) < 0.2


def ring_blue(p):
    """The toroidal force's dotted ring."""
    r, g, b = p
    return b > 70 and b > r + 40


# The node gizmos checked once their node is chosen, with the transform gizmo hidden and
# playback paused: the node type, the half size of the box around its icon (window pixels), how
# the box is counted and the least count. The lights are counted as pixels changed from a
# screenshot without gizmos; the toroidal force as pixels of its blue ring, since the spot
# light's lines cross its box.
NODE_GIZMOS = (("Light: Point", 30, "changed", 20), ("Light: Spot", 70, "changed", 40),
               ("Force: Toroidal", 70, "ring", 20))


def newly_coloured_pixels(plain, shot, box, match):
    """Sampled pixels of the box for which match holds in shot and did not in plain: the nodes'
    viewport icons are drawn in the gizmos' blues too, and stand in both shots."""
    x0, y0, x1, y1 = clipped(shot, box)
    return sum(1 for y in range(y0, y1, 2) for x in range(x0, x1, 2)
               if match(shot.px(x, y)) and not match(plain.px(x, y)))


def gizmo_count(how, plain, shot, box):
    return changed_pixels(plain, shot, box) if how == "changed" else newly_coloured_pixels(plain, shot, box, ring_blue)


def x_arrow(p):
    """The move gizmo's X arrow: red, or white while the pointer is over the gizmo."""
    r, g, b = p
    return (r > 180 and g < 90 and b < 90) or min(p) > 225


def pure_red(p):
    """The X axis of the move and rotate gizmos, and nothing white."""
    r, g, b = p
    return r > 180 and g < 90 and b < 90


def matching(shot, box, match):
    """The xs and ys of the box's pixels (root pixels) for which match holds."""
    x0, y0, x1, y1 = clipped(shot, box)
    xs, ys = [], []
    for y in range(y0, y1):
        for x in range(x0, x1):
            if match(shot.px(x, y)):
                xs.append(x)
                ys.append(y)
    return xs, ys


def extent(shot, box, match):
    """(x0, y0, x1, y1) around the box's pixels for which match holds, or None for fewer than ten."""
    xs, ys = matching(shot, box, match)
    return (min(xs), min(ys), max(xs), max(ys)) if len(xs) >= 10 else None


def centre(shot, box, match):
    """The mean position of the box's pixels for which match holds, or None for fewer than ten."""
    xs, ys = matching(shot, box, match)
    return (sum(xs) / len(xs), sum(ys) / len(ys)) if len(xs) >= 10 else None


def red_extent(shot, box):
    """The rightmost x and the mean y of the X arrow's pixels in the box (root pixels), or None."""
    xs, ys = matching(shot, box, x_arrow)
    return (max(xs), sum(ys) / len(ys)) if len(xs) >= 10 else None


# --- the camera ---

def pivot(camera):
    """The point the camera orbits: distance ahead of its position."""
    return [p + f * camera["distance"] for p, f in zip(camera["position"], camera["forward"])]


def project(camera, p, rect):
    """A world point in window pixels of a viewport at rect (x, y, w, h) seen by the free camera
    (a horizontal field of view, no letterbox)."""
    def unit(v):
        n = math.sqrt(sum(c * c for c in v))
        return [c / n for c in v]
    d = [a - b for a, b in zip(p, camera["position"])]
    dot = lambda u, v: sum(a * b for a, b in zip(u, v))
    vx, vy, depth = dot(d, unit(camera["right"])), dot(d, unit(camera["up"])), dot(d, unit(camera["forward"]))
    x, y, w, h = rect
    t = math.tan(math.radians(camera["field_of_view"]) / 2)
    nx, ny = vx / (depth * t), vy * (w / h) / (depth * t)
    return x + (1 + nx) * 0.5 * w, y + (1 - ny) * 0.5 * h


def orbited(c0, c1):
    return abs(c1["yaw"] - c0["yaw"]) > 1


def panned(c0, c1):
    return math.dist(c1["position"], c0["position"]) > 0.1


def zoomed(c0, c1):
    return c1["distance"] < c0["distance"] - 1e-6


def check_orbit(test, c0, c1, name):
    """A left drag to the right turns the yaw; the pivot and the distance stay."""
    test.assertTrue(orbited(c0, c1), f"{name}: yaw {c0['yaw']} -> {c1['yaw']}")
    test.assertAlmostEqual(c1["pitch"], c0["pitch"], delta=2, msg=name)
    test.assertAlmostEqual(c1["distance"], c0["distance"], delta=1e-6, msg=name)
    for a, b in zip(pivot(c1), pivot(c0)):
        test.assertAlmostEqual(a, b, delta=1e-3, msg=f"{name}: the pivot moved")


def check_pan(test, c0, c1, name):
    """A middle drag moves the camera, not its angles or distance."""
    test.assertTrue(panned(c0, c1), f"{name}: position {c0['position']} -> {c1['position']}")
    for k in ("pitch", "yaw", "roll"):
        test.assertAlmostEqual(c1[k], c0[k], delta=1e-6, msg=f"{name} {k}")
    test.assertAlmostEqual(c1["distance"], c0["distance"], delta=1e-6, msg=name)


def check_zoom(test, c0, c1, name):
    """Wheel steps towards the pivot shorten the distance; the pivot stays."""
    test.assertTrue(zoomed(c0, c1), f"{name}: distance {c0['distance']} -> {c1['distance']}")
    for a, b in zip(pivot(c1), pivot(c0)):
        test.assertAlmostEqual(a, b, delta=1e-3, msg=f"{name}: the pivot moved")


def check_snapped_move(test, p0, p1):
    """A move with Shift: along x by whole units, at least one."""
    delta = p1[0] - p0[0]
    test.assertGreaterEqual(abs(delta), 1 - 1e-9)
    test.assertAlmostEqual(delta, round(delta), delta=1e-6)
    test.assertAlmostEqual(p1[1], p0[1], delta=1e-6)
    test.assertAlmostEqual(p1[2], p0[2], delta=1e-6)
