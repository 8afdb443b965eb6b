import { ENCRYPTION_FORMAT } from '../crypto/constants';

const twoDigits = (value: number) => (value < 10 ? `0${value}` : String(value));

/** Local date and time: "YYYY-MM-DD hh:mm:ss" (the year as it is, every other part on two digits). */
export function formatDateTime(date: Date = new Date()): string {
  const day = [date.getFullYear(), twoDigits(date.getMonth() + 1), twoDigits(date.getDate())].join('-');
  const time = [date.getHours(), date.getMinutes(), date.getSeconds()].map(twoDigits).join(':');
  return `${day} ${time}`;
}

/** The proposed name of a backup made at `date` (local time): 2026-01-05-09-03-07-keys-export.v4.zemo.txt. */
export function exportFileName(date: Date = new Date()): string {
  return `${formatDateTime(date).replace(/[: ]/g, '-')}-keys-export.v${ENCRYPTION_FORMAT}.zemo.txt`;
}
