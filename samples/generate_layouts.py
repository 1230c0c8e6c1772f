#!/usr/bin/env python3
"""Writes one day of one-minute bars in the layouts that platforms and data sources
export, so each can be tried in the import preview:

  EURUSD_mt4.csv           MetaTrader 4 history export: no header, date and time columns
  EURUSD_mt5.tsv           MetaTrader 5 export: <DATE> <TIME> ..., tabs, <VOL> all zero
  EURUSD_gmt_day_first.csv "Gmt time" column written day first (05.03.2024 10:15:00.000)
  BTCUSDT-1m.csv           kline file: no header, 12 columns, epoch milliseconds
  EURUSD_semicolons.csv    no header, yyyymmdd hhmmss, semicolons

A seeded random walk; the same seed gives the same files.
"""
import datetime as dt
import os
import random

SEED = 20240304
START = dt.datetime(2024, 3, 4, 12, 0, tzinfo=dt.timezone.utc)  # Monday noon, into Tuesday
ROWS = 1440


def bars(base, step):
    rng = random.Random(SEED)
    price = base
    for i in range(ROWS):
        t = START + dt.timedelta(minutes=i)
        open_ = price
        price = max(step, price + rng.gauss(0, step * 4))
        high = max(open_, price) + abs(rng.gauss(0, step * 2))
        low = min(open_, price) - abs(rng.gauss(0, step * 2))
        yield t, open_, high, low, price, rng.randint(20, 400)


def write(name, lines):
    here = os.path.dirname(os.path.abspath(__file__))
    with open(os.path.join(here, name), "w", newline="") as f:
        f.write("".join(lines))


def main():
    fx = list(bars(1.08500, 0.00005))
    write("EURUSD_mt4.csv", [
        f"{t:%Y.%m.%d},{t:%H:%M},{o:.5f},{h:.5f},{l:.5f},{c:.5f},{v}\r\n"
        for t, o, h, l, c, v in fx])
    write("EURUSD_mt5.tsv", ["<DATE>\t<TIME>\t<OPEN>\t<HIGH>\t<LOW>\t<CLOSE>\t<TICKVOL>\t<VOL>\t<SPREAD>\n"] + [
        f"{t:%Y.%m.%d}\t{t:%H:%M:%S}\t{o:.5f}\t{h:.5f}\t{l:.5f}\t{c:.5f}\t{v}\t0\t3\n"
        for t, o, h, l, c, v in fx])
    write("EURUSD_gmt_day_first.csv", ["Gmt time,Open,High,Low,Close,Volume\n"] + [
        f"{t:%d.%m.%Y %H:%M:%S}.000,{o:.5f},{h:.5f},{l:.5f},{c:.5f},{v / 10:.2f}\n"
        for t, o, h, l, c, v in fx])
    write("EURUSD_semicolons.csv", [
        f"{t:%Y%m%d %H%M%S};{o:.6f};{h:.6f};{l:.6f};{c:.6f};0\n"
        for t, o, h, l, c, v in fx])
    btc = list(bars(62000.0, 5.0))
    write("BTCUSDT-1m.csv", [
        f"{int(t.timestamp()) * 1000},{o:.2f},{h:.2f},{l:.2f},{c:.2f},{v / 100:.5f},"
        f"{int(t.timestamp()) * 1000 + 59999},{v / 100 * c:.2f},{v},{v / 200:.5f},"
        f"{v / 200 * c:.2f},0\n"
        for t, o, h, l, c, v in btc])


if __name__ == "__main__":
    main()
