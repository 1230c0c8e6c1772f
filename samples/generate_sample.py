#!/usr/bin/env python3
"""Writes samples/XAUUSD.csv: one week of one-minute gold-like bars.

A seeded random walk near 2000 with volatility that rises at the London and New
York opens, only in market hours (Sunday 23:00 to Friday 22:00 UTC with the daily
break from 22:00 to 23:00), and a volume column. The same seed gives the same file.
"""
import datetime as dt
import math
import os
import random

SEED = 20240303
START = dt.datetime(2024, 3, 3, 23, 0, tzinfo=dt.timezone.utc)  # Sunday
END = dt.datetime(2024, 3, 8, 22, 0, tzinfo=dt.timezone.utc)  # Friday close


def in_market_hours(t: dt.datetime) -> bool:
    weekday = t.weekday()  # Monday 0 … Sunday 6
    if weekday == 5:
        return False
    if weekday == 6:
        return t.hour >= 23
    if weekday == 4 and t.hour >= 22:
        return False
    return t.hour != 22


def session_activity(hour: int) -> float:
    if 7 <= hour < 12:  # London
        return 1.4
    if 12 <= hour < 17:  # New York overlap
        return 1.9
    if 17 <= hour < 22:
        return 1.0
    return 0.6  # Asia


def main() -> None:
    rng = random.Random(SEED)
    price = 2046.30
    rows = []
    t = START
    while t < END:
        if in_market_hours(t):
            activity = session_activity(t.hour)
            sigma = 0.28 * activity
            # A slow pull towards 2000 keeps the week in a realistic range.
            drift = (2000.0 - price) * 0.0004
            open_ = price
            close = max(1.0, open_ + drift + rng.gauss(0.0, sigma))
            wick_up = abs(rng.gauss(0.0, sigma * 0.6))
            wick_down = abs(rng.gauss(0.0, sigma * 0.6))
            high = max(open_, close) + wick_up
            low = min(open_, close) - wick_down
            volume = int(max(1, rng.gauss(180 * activity, 45 * activity)) * (1 + abs(close - open_)))
            rows.append((t, open_, high, low, close, volume))
            price = close
        t += dt.timedelta(minutes=1)

    out = os.path.join(os.path.dirname(os.path.abspath(__file__)), "XAUUSD.csv")
    with open(out, "w", newline="\n") as f:
        f.write("timestamp,open,high,low,close,volume\n")
        for t, o, h, l, c, v in rows:
            f.write(f"{t.strftime('%Y-%m-%dT%H:%M:%SZ')},{o:.2f},{h:.2f},{l:.2f},{c:.2f},{v}\n")
    print(f"wrote {len(rows)} rows to {out}")


if __name__ == "__main__":
    main()
