"""Where the window's controls are, in twips, and what a screenshot shows of them."""

# Left, top, width and height on the window.
WINDOW = (0, 0, 5325, 1620)
NAME_BOX = (120, 600, 4215, 270)
LABEL = (480, 360, 1095, 210)
PROGRESS_BAR = (1560, 360, 2680, 195)
NOTICE = (480, 345, 4350, 240)  # the label's row, while a notice stands
BROWSE = (4350, 548, 810, 375)
ENCRYPT = (1192, 1035, 810, 375)
DECRYPT = (2257, 1035, 810, 375)
EXIT = (3322, 1035, 810, 375)
BUTTONS_IN_TAB_ORDER = [BROWSE, ENCRYPT, DECRYPT, EXIT]


class Layout:
    """Places in twips turned into screen pixels, for a window at (x, y) on a screen of
    15 twips per pixel at a scale of 1."""

    def __init__(self, x, y, scale=1):
        self.x, self.y, self.pixels_per_twip = x, y, scale / 15

    def rect(self, place):
        left, top, width, height = (round(v * self.pixels_per_twip) for v in place)
        return self.x + left, self.y + top, width, height

    def centre(self, place):
        x, y, width, height = self.rect(place)
        return x + width // 2, y + height // 2

    def corners(self, place, inset):
        """Points just inside the four corners of a place's rectangle."""
        x, y, width, height = self.rect(place)
        right, bottom = x + width - 1 - inset, y + height - 1 - inset
        return [(x + inset, y + inset), (right, y + inset), (x + inset, bottom), (right, bottom)]


BAR_BLUE = (53, 154, 218)  # the progress bar's filled part


def bar_state(shot, layout):
    """(shown, filled pixels) of the progress bar's middle row in a screenshot: a shown bar is
    white where it is empty and blue where it is filled; hidden, the background shows."""
    x, y, width, height = layout.rect(PROGRESS_BAR)
    row = shot.pixels(x + 3, y + height // 2, width - 6, 1)
    filled = sum(all(abs(a - b) <= 40 for a, b in zip(p, BAR_BLUE)) for p in row)
    empty = sum(min(p) >= 240 for p in row)
    return filled + empty >= 0.9 * len(row), filled


def focus_ring_shown(shot, layout, button):
    """A focused button is ringed in white, a colour its picture never has."""
    x, y, width, height = layout.rect(button)
    return any(min(p) >= 240 for p in shot.pixels(x + 2, y + 2, width - 4, height - 4))


def text_columns(shot, layout, place=NAME_BOX):
    """How many pixel columns of a place (the name box: its text and cursor) hold dark ink."""
    x, y, width, height = layout.rect(place)
    return sum(any(max(shot.pixel(column, row)) < 110 for row in range(y + 4, y + height - 4))
               for column in range(x + 3, x + width - 3))
