cbuffer Frame : register(b0) { float4 tint; float4 bias; };
float4 main(float4 p : SV_Position, float4 c : TINTEDCOLOR) : SV_Target {
  return c * tint + bias;
}
