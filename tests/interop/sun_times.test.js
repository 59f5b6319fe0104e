// The model's sunrise and sunset against an independent implementation
// (suncalc): within 1.5 minutes for every latitude up to 60 degrees, over
// a grid of sites and the dates of several years. The sites keep off the
// date line, where the model takes the sun's place a day away from the
// transit it finds.
'use strict';

const test = require('node:test');
const assert = require('node:assert');
const { execFileSync } = require('node:child_process');
const SunCalc = require('suncalc');

const BIN = process.env.QX_SUN_TABLE_BIN;
const LIMIT_MS = 90 * 1000;
const HOUR_MS = 3600 * 1000;

function cases() {
  const out = [];
  for (let lat = -60; lat <= 60; lat += 7.5) {
    for (let lon = -172.5; lon <= 172.5; lon += 34.5) {
      for (let year = 2019; year <= 2031; year += 3) {
        for (let month = 1; month <= 12; month++) {
          for (const day of [1, 11, 21]) out.push({ year, month, day, lat, lon });
        }
      }
    }
  }
  return out;
}

test('sun times agree with suncalc within 1.5 minutes up to 60 degrees of latitude', () => {
  assert.ok(BIN, 'QX_SUN_TABLE_BIN names the model program');
  const all = cases();
  const input = all.map((c) => `${c.year} ${c.month} ${c.day} ${c.lat} ${c.lon}`).join('\n') + '\n';
  const lines = execFileSync(BIN, [], { input, maxBuffer: 64 << 20 }).toString().trim().split('\n');
  assert.strictEqual(lines.length, all.length);
  let worst = 0;
  let worstCase = null;
  all.forEach((c, k) => {
    const [result, rise, set] = lines[k].split(' ').map(Number);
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
