// Sunrise and sunset against an independent implementation (suncalc):
// the model's hours over a grid of sites and dates, and what the time
// thread publishes for the local dates of real sites in their own zones,
// near the date line and far from their zone's meridian included. Every
// published event lies on the local date, checked in the site's zone as
// the system's zone database (through Intl) knows it, and every difference
// is within 1.5 minutes up to 60 degrees of latitude. Beyond that the
// model, which takes the sun's place at noon, drifts further: at Anadyr
// (64.7 north) up to about 95 seconds around midsummer.
'use strict';

const test = require('node:test');
const assert = require('node:assert');
const { execFileSync } = require('node:child_process');
const SunCalc = require('suncalc');

const BIN = process.env.QX_SUN_TABLE_BIN;
const LIMIT_MS = 90 * 1000;
const HIGH_LATITUDE = 60;
const HIGH_LIMIT_MS = 120 * 1000;
const HOUR_MS = 3600 * 1000;
const DAY_MS = 24 * HOUR_MS;

function table(args, lines) {
  assert.ok(BIN, 'QX_SUN_TABLE_BIN names the sun table program');
  const input = lines.join('\n') + '\n';
  const out = execFileSync(BIN, args, { input, maxBuffer: 64 << 20 }).toString().trim().split('\n');
  assert.strictEqual(out.length, lines.length);
  return out.map((l) => l.split(' ').map(Number));
}

function modelCases() {
  const out = [];
  for (let lat = -60; lat <= 60; lat += 7.5) {
    for (let lon = -180; lon <= 180; lon += 36) {
      for (let year = 2019; year <= 2031; year += 3) {
        for (let month = 1; month <= 12; month++) {
          for (const day of [1, 11, 21]) out.push({ year, month, day, lat, lon });
        }
      }
    }
  }
  return out;
}

test('the model agrees with suncalc within 1.5 minutes up to 60 degrees of latitude', () => {
  const all = modelCases();
  const rows = table([], all.map((c) => `${c.year} ${c.month} ${c.day} ${c.lat} ${c.lon}`));
  let worst = 0;
  let worstCase = null;
  all.forEach((c, k) => {
    const [result, rise, set] = rows[k];
    assert.strictEqual(result, 0, `the sun rises and sets at ${JSON.stringify(c)}`);
    const midnight = Date.UTC(c.year, c.month - 1, c.day);
    // The same solar day for suncalc: the one whose noon is nearest the
    // model's (halfway between its sunrise and sunset).
    const noon = new Date(midnight + ((rise + set) / 2) * HOUR_MS);
    const times = SunCalc.getTimes(noon, c.lat, c.lon);
    for (const [ours, theirs] of [[rise, times.sunrise], [set, times.sunset]]) {
      const diff = Math.abs(midnight + ours * HOUR_MS - theirs.getTime());
      if (diff > worst) {
        worst = diff;
        worstCase = c;
      }
    }
  });
  console.log(`${all.length} days and sites, largest difference ${(worst / 1000).toFixed(1)} s at ${JSON.stringify(worstCase)}`);
  assert.ok(worst <= LIMIT_MS, `largest difference ${worst / 1000} s at ${JSON.stringify(worstCase)}`);
});

// Each site's zone as orv_cfg.xml gives it (whole hours, and the rule of
// its summer time in 2024 and 2025), and the same zone by its name.
const SITES = [
  { site: 'Apia, Samoa', lat: -13.83, lon: -171.76, tz: 'Pacific/Apia', zone: '13' },
  { site: "Nuku'alofa, Tonga", lat: -21.14, lon: -175.2, tz: 'Pacific/Tongatapu', zone: '13' },
  { site: 'Kiritimati', lat: 1.87, lon: -157.4, tz: 'Pacific/Kiritimati', zone: '14' },
  { site: 'Suva, Fiji', lat: -18.14, lon: 178.44, tz: 'Pacific/Fiji', zone: '12' },
  { site: 'Anadyr', lat: 64.73, lon: 177.5, tz: 'Asia/Anadyr', zone: '12' },
  { site: 'Auckland', lat: -36.85, lon: 174.76, tz: 'Pacific/Auckland', zone: '12 8 SUN5 2 3 SUN1 3' },
  { site: 'Honolulu', lat: 21.31, lon: -157.86, tz: 'Pacific/Honolulu', zone: '-10' },
  { site: 'New York', lat: 40.71, lon: -74.01, tz: 'America/New_York', zone: '-5 2 SUN2 2 10 SUN1 2' },
  { site: 'Quito', lat: -0.18, lon: -78.47, tz: 'America/Guayaquil', zone: '-5' },
  { site: 'Greenwich', lat: 51.48, lon: 0, tz: 'Europe/London', zone: '0 2 SUN5 1 9 SUN5 2' },
  { site: 'Kashgar, on Beijing time', lat: 39.47, lon: 75.99, tz: 'Asia/Shanghai', zone: '8' },
  { site: 'Tokyo', lat: 35.68, lon: 139.69, tz: 'Asia/Tokyo', zone: '9' },
  { site: 'Sydney', lat: -33.87, lon: 151.21, tz: 'Australia/Sydney', zone: '10 9 SUN1 2 3 SUN1 3' },
];

function localDate(ms, tz) {
  return new Intl.DateTimeFormat('en-CA', { timeZone: tz, year: 'numeric', month: '2-digit', day: '2-digit' }).format(
    new Date(ms),
  );
}

// The instant of 12:00 on a local date in the site's zone.
function localNoon(date, tz) {
  let t = Date.UTC(date.y, date.m - 1, date.d, 12);
  for (let k = 0; k < 3; k++) {
    const shown = new Intl.DateTimeFormat('en-US', {
      timeZone: tz, hourCycle: 'h23', year: 'numeric', month: 'numeric', day: 'numeric', hour: 'numeric', minute: 'numeric',
    }).formatToParts(new Date(t));
    const part = (type) => Number(shown.find((p) => p.type === type).value);
    const wall = Date.UTC(part('year'), part('month') - 1, part('day'), part('hour'), part('minute'));
    t -= wall - Date.UTC(date.y, date.m - 1, date.d, 12);
  }
  return t;
}

test('the published sunrise and sunset are the local date\'s, near the date line too, within 1.5 minutes', () => {
  const cases = [];
  for (const s of SITES) {
    for (let t = Date.UTC(2024, 0, 1); t < Date.UTC(2026, 0, 1); t += DAY_MS) {
      const d = new Date(t);
      cases.push({ ...s, y: d.getUTCFullYear(), m: d.getUTCMonth() + 1, d: d.getUTCDate() });
    }
  }
  const rows = table(['day'], cases.map((c) => `${c.y} ${c.m} ${c.d} ${c.lat} ${c.lon} ${c.zone}`));
  const worst = { low: 0, high: 0 };
  const worstCase = {};
  cases.forEach((c, k) => {
    const date = `${c.y}-${String(c.m).padStart(2, '0')}-${String(c.d).padStart(2, '0')}`;
    const [rise, set] = rows[k].map((s) => s * 1000);
    const theirs = SunCalc.getTimes(new Date(localNoon(c, c.tz)), c.lat, c.lon);
    for (const [what, ours, other] of [['sunrise', rise, theirs.sunrise], ['sunset', set, theirs.sunset]]) {
      assert.strictEqual(localDate(other.getTime(), c.tz), date, `suncalc's ${what} at ${c.site} on ${date}`);
      assert.strictEqual(localDate(ours, c.tz), date, `the ${what} at ${c.site} on ${date}`);
      const diff = Math.abs(ours - other.getTime());
      const band = Math.abs(c.lat) > HIGH_LATITUDE ? 'high' : 'low';
      if (diff > worst[band]) {
        worst[band] = diff;
        worstCase[band] = `${what} at ${c.site} on ${date}`;
      }
    }
  });
  for (const [band, limit] of [['low', LIMIT_MS], ['high', HIGH_LIMIT_MS]]) {
    console.log(`${cases.length} local dates, largest difference ${band === 'low' ? 'up to' : 'beyond'} ` +
      `${HIGH_LATITUDE} degrees ${(worst[band] / 1000).toFixed(1)} s: ${worstCase[band]}`);
    assert.ok(worst[band] <= limit, `largest difference ${worst[band] / 1000} s: ${worstCase[band]}`);
  }
});
